// Opening an existing data file: its journal replayed, its identity checked
// against the structure, every fixed structure read and checked before
// anything is written, its segments opened (asking for the ones that moved),
// and an interrupted operation reported.
#include "engine/services/Alerts.h"
#include "engine/services/EngineResources.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/util/Drawing.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/FlushState.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/db/Indexes.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Structure.h"
#include "engine/db/datafile/SegmentLengths.h"
#include "engine/core/Errors.h"
#include "engine/db/Users.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "engine/forms/dialogs/Dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr OSErr kRefused = 3;
constexpr OSErr kWrongSegment = -9950;
constexpr OSErr kBadUnit = -9952;
// Why a data file opens read-only: the file, or its folder, takes no writes.
constexpr int16_t kDataFileAccessList = 182, kFileNotWritableItem = 1, kFolderNotWritableItem = 2;
constexpr FourCharCode kWEDD = MakeFourCharCode("WEDD");

void Concat(uint8_t* out, const uint8_t* add) {
    int n = out[0] + add[0] > 255 ? 255 - out[0] : add[0];
    std::memcpy(out + 1 + out[0], add + 1, size_t(n));
    out[0] = uint8_t(out[0] + n);
}

void JoinItems(uint8_t* out, int16_t list, std::initializer_list<int16_t> items) {
    out[0] = 0;
    uint8_t part[256];
    for (int16_t item : items) {
        GetIndexedString(part, list, item);
        Concat(out, part);
    }
}

// The identity text of a resource file (empty when it has none).
std::string IdentityOf(int16_t file) {
    if (file == -1) return {};
    int16_t saved = TbxCurResFile();
    TbxUseResFile(file);
    Handle h = TbxGet1Resource(kWEDD, 0);
    std::string text;
    if (h && TbxGetHandleSize(h) > 0) {
        const uint8_t* p = TbxDeref(h);
        int32_t n = std::min<int32_t>(p[0], TbxGetHandleSize(h) - 1);
        text.assign(reinterpret_cast<const char*>(p), size_t(n) + 1);
    }
    TbxUseResFile(saved);
    return text;
}

// Opens segment i from its stored path, checking that the file is that
// segment; the file reference in *ref.
OSErr OpenSegmentFile(const FSSpec* location, int16_t i, int16_t* ref) {
    *ref = 0;
    OSErr err = TbxFSpOpenDF(location, 3, ref);
    if (err == -54) err = TbxFSpOpenDF(location, 1, ref);
    if (err != noErr) return err;
    // A number a closed file had may come back for another file.
    ForgetSegmentFileLength(*ref);
    int16_t number = 0;
    int32_t count = 2;
    err = TbxSetFPos(*ref, 1, 0);
    if (err == noErr) err = TbxFSRead(*ref, &count, &number);
    if (err == noErr && !gDataFile.native) number = int16_t(uint16_t(number) >> 8 | uint16_t(number) << 8);
    if (err == noErr && number != i) err = kWrongSegment;
    if (err != noErr) {
        TbxFSClose(*ref);
        *ref = 0;
    }
    return err;
}

void TakeSegmentIdentity(SegmentState* s, const FSSpec& location) {
    std::memcpy(s->fileName, location.name, size_t(std::min<int>(location.name[0], 33)) + 1);
    s->fileName[0] = uint8_t(std::min<int>(location.name[0], 33));
    TbxGetFolderVolumeRef(location.vRefNum, location.parID, &s->volumeRef);
}

// Opens segments 2 to the count; an error closes what was opened.
OSErr OpenFurtherSegments() {
    uint8_t tableChanged = 0;
    int16_t count = DataSegmentCount();
    for (int16_t i = 2; i <= count; ++i) {
        DataSegment* entry = SegmentEntry(i);
        SegmentState* s = SegmentRuntime(i);
        s->open = 0;
        s->fileRef = 0;
        s->fileName[0] = 0;
        s->volumeRef = 0;
        if (entry->unit != 128 || entry->unitShift != 7) {
            CloseSegmentsAndDiscardTable(int16_t(i - 1));
            return kBadUnit;
        }
        std::string path(reinterpret_cast<const char*>(entry->path + 1), entry->path[0]);
        FSSpec location{};
        OSErr err = FileSpecFromPath(path.c_str(), &location);
        if (err == noErr) err = OpenSegmentFile(&location, i, &s->fileRef);
        if (err == noErr) {
            TakeSegmentIdentity(s, location);
        } else {
            uint8_t message[256];
            GetIndexedString(message, 179, 1);
            Concat(message, entry->path);
            ShowAlert(message);
            uint8_t prompt[256];
            GetIndexedString(prompt, 179, 1);
            Concat(prompt, location.name);
            uint8_t name[256] = {0};
            DocumentReply reply{};
            OpenDocumentDialog(name, MakeFourCharCode("dax5"), 0, &reply, prompt);
            if (!reply.good) {
                err = kRefused;
            } else {
                err = OpenSegmentFile(&reply.location, i, &s->fileRef);
                if (err == noErr) {
                    TakeSegmentIdentity(s, reply.location);
                    GetFileSpecPath(entry->path, &reply.location);
                    tableChanged = 1;
                } else {
                    ShowFileErrorWithName(1, err, reply.location.name);
                }
            }
        }
        if (err != noErr) {
            if (s->fileRef) {
                ForgetSegmentFileLength(s->fileRef);
                TbxFSClose(s->fileRef);
            }
            s->fileRef = 0;
            CloseSegmentsAndDiscardTable(int16_t(i - 1));
            return KeepToolboxError(err);
        }
        s->writeProtected = IsSegmentWriteProtected(s->fileRef) || SegmentRuntime(1)->writeProtected;
        s->open = 1;
    }
    if (tableChanged) {
        OSErr err = WriteSegmentTable();
        FlushAllVolumes();
        if (err != noErr) return err;
    }
    return noErr;
}

void ForgetDataFile() {
    if (gDataFile.tableDirectory) TbxDisposeHandle(gDataFile.tableDirectory);
    if (gDataFile.indexDescriptors) TbxDisposeHandle(gDataFile.indexDescriptors);
    gDataFile.tableDirectory = gDataFile.indexDescriptors = 0;
}
} // namespace

int16_t CurrentSortIdentifier() { return 0; }

namespace {
// Runs an engine dialog form: whether it was accepted and the object that
// ended it.
bool RunEngineDialog(const char* form, const char* textVariable, const uint8_t* text,
                     const char* disabled, uint8_t* ending) {
    DialogContext* dialog = OpenDialogForm(form, nullptr, 1, 5, 0, nullptr, 0);
    if (!dialog) return false;
    if (textVariable) SetDialogText(dialog, textVariable, text);
    if (disabled) SetDialogVariableEnabled(dialog, disabled, 0);
    uint8_t cancelled = 1;
    RunDialogModal(dialog, ending, &cancelled);
    CloseDialogForm(dialog);
    return !cancelled;
}
} // namespace

bool AskConvertConfirm(int16_t stringItem) {
    uint8_t text[256];
    GetIndexedString(text, 1012, stringItem);
    uint8_t ending[256];
    return RunEngineDialog("ConvertConfirm", "vmsg", text, nullptr, ending);
}

int16_t AskReindexOnVersionChange() {
    TableDirectoryHeader* head = TableDirectoryHead();
    if (!head) return 0;
    bool sortDiffers = head->sortOrder != CurrentSortIdentifier() && !HasResourceBrom128();
    if (!sortDiffers && !gDatabase.sortIdentifiersDiffer) return 0;
    if (head->indexCount <= 0 || head->indexTableAddress == kNoDataAddress) {
        head->sortOrder = CurrentSortIdentifier();
        return 0;
    }
    bool mayRebuild = GetUserGroupTables().designer || CurrentUser == 2;
    uint8_t ending[256];
    bool accepted = RunEngineDialog("RIndex", nullptr, nullptr, mayRebuild ? nullptr : "Re-index", ending);
    // Opening without the rebuild takes the same right as the rebuild itself.
    if (mayRebuild && OptionKeyDown()) {
        head->sortOrder = CurrentSortIdentifier();
        return 0;
    }
    return accepted && mayRebuild ? 2 : 1;
}

OSErr CheckDataFileMatchesStructure() {
    int16_t dataResources = OpenResourceFileWithFallback(&gDataFile.segment1Location, 1);
    std::string dataIdentity = IdentityOf(dataResources);
    OpenStructureResourceFile();
    std::string structureIdentity = IdentityOf(StructureToolboxRef());
    CloseStructureResourceFile();
    if (dataResources != -1) TbxCloseResFile(dataResources);
    OSErr err = noErr;
    if (!dataIdentity.empty()) {
        if (structureIdentity.empty() ||
            ComparePStrings(reinterpret_cast<const uint8_t*>(dataIdentity.data()),
                            reinterpret_cast<const uint8_t*>(structureIdentity.data())) != 0)
            err = kRefused;
    } else if (!structureIdentity.empty()) {
        err = kRefused;
    }
    if (err != noErr) {
        uint8_t message[256];
        GetIndexedString(message, 169, 1);
        ShowAlert(message);
    }
    return KeepToolboxError(err);
}

void ReportInterruptedOperation(int32_t* indexToRebuild) {
    uint8_t message[256];
    uint8_t code = gDataFile.header.operation;
    int16_t number = gDataFile.header.operationNumber;
    OSErr result = noErr;
    switch (code) {
    case 1:
        JoinItems(message, 30, {1, 2, 6});
        result = 1;
        break;
    case 2: JoinItems(message, 30, {1, 3, 9}); break;
    case 3: JoinItems(message, 30, {1, 4, 10}); break;
    case 4: {
        GetIndexedString(message, 144, 7);
        uint8_t name[256];
        GetTableName(number, name);
        std::string text(reinterpret_cast<const char*>(message + 1), message[0]);
        size_t at = text.find('^');
        if (at != std::string::npos)
            text.replace(at, 1, std::string(reinterpret_cast<const char*>(name + 1), name[0]));
        message[0] = uint8_t(std::min<size_t>(text.size(), 255));
        std::memcpy(message + 1, text.data(), message[0]);
        result = 1;
        break;
    }
    case 5:
        GetIndexedString(message, 171, 5);
        result = 1;
        break;
    default: gUtil.LastToolboxError = noErr; return;
    }
    ShowAlert(message);
    if (result == noErr) {
        if (code == 3) {
            const IndexDescriptor* d = GetIndexDescriptor(number);
            if (!d || d->keyType != 5) *indexToRebuild = number;
        }
        gDataFile.header.operation = 0;
        gDataFile.header.operationNumber = -1;
        SetOperationInProgress(0, -1);
    }
    gUtil.LastToolboxError = result;
}

namespace {
// Converts a format-0 file inside one journal session: the pages, the
// directory and the header saying format 2 reach the file together when the
// flush ends the session. A failure plays the journal back, so the file is
// as it was (its length too); a kill on the way leaves the journal for the
// next open to play back.
OSErr ConvertFormatZero(const FSSpec* location, int16_t ref, uint8_t native) {
    std::vector<int32_t> lengths;
    for (int16_t i = 1; i <= DataSegmentCount(); ++i) {
        int32_t length = 0;
        TbxGetEOF(SegmentRuntime(i)->fileRef, &length);
        lengths.push_back(length);
    }
    OSErr err = ConvertRecordAddressTables();
    if (err == noErr) {
        gDataFile.header.version = 2;
        err = SetFilePosition(0, ref, 1);
        if (err == noErr) err = WriteHeaderInFileOrder(&gDataFile.header, ref, native);
    }
    if (err == noErr) {
        gFlush.changedBlocks = 1;
        err = FlushCacheNow();
        if (err == noErr && JournalSessionActive()) err = CompleteJournalSession();
    }
    if (err == noErr) return noErr;
    gDataFile.header.version = 0;
    std::vector<std::string> paths;
    for (int16_t i = 1; i <= DataSegmentCount(); ++i) {
        const uint8_t* path = SegmentEntry(i)->path;
        paths.push_back(i == 1 ? TbxFSpPath(location) : std::string(reinterpret_cast<const char*>(path + 1), path[0]));
    }
    // The segments' bitmap pages go with them: nothing is left to flush.
    CloseAllSegments();
    gFlush.changedBlocks = 0;
    ResetRollbackJournal();
    uint8_t message[256];
    if (ReplayRollbackJournal(location, message) == noErr) {
        for (size_t i = 0; i < paths.size(); ++i) {
            int16_t segment = 0;
            if (TbxFSOpenPath(paths[i].c_str(), &segment) != noErr) continue;
            TbxSetEOF(segment, lengths[i]);
            TbxFSClose(segment);
        }
    }
    return KeepToolboxError(err);
}

namespace {
// Whether the data file and its folder take writes: the journal that keeps
// the file whole across a crash is made beside it. When either does not,
// the user is told once which and why, and the file opens read-only.
bool DataFileTakesWrites(const FSSpec* location) {
    std::string reason;
    int16_t item = kFileNotWritableItem;
    OSErr err = TbxFSpProbeWrite(location, &reason);
    if (err == noErr) {
        item = kFolderNotWritableItem;
        err = TbxFSpProbeFolderWrite(location, &reason);
    }
    // A missing file is not a read-only one: the open says it is missing,
    // or the file is about to be made.
    if (err == noErr || err == fnfErr) return true;
    auto pascal = [](const std::string& from, size_t most, uint8_t* out) {
        out[0] = uint8_t(std::min(from.size(), most));
        std::memcpy(out + 1, from.data(), out[0]);
    };
    uint8_t text[256], path[256], cause[256], half[256];
    GetIndexedString(text, kDataFileAccessList, item);
    pascal(TbxFSpPath(location), 160, path);
    pascal(reason, 40, cause);
    InsertAtCaret(half, text, path);
    InsertAtCaret(text, half, cause);
    ShowAlert(text);
    return false;
}
} // namespace

OSErr OpenDataFileSteps(const FSSpec* location, uint8_t closeStructureOnFailure, uint8_t* headerChanged,
                        int32_t* indexToRebuild) {
    ClearLastToolboxError();
    DataSegmentWord = 0;
    DataFileRefNum = 0;
    // A flush killed part-way left a journal: the file goes back to its last
    // completed flush before anything of it is read.
    uint8_t journalMessage[256] = {0};
    OSErr err = ReplayRollbackJournal(location, journalMessage);
    if (err != noErr) {
        if (journalMessage[0]) ShowAlert(journalMessage);
        return KeepToolboxError(err);
    }
    uint8_t readOnly = !DataFileTakesWrites(location) || OpenFileOrRsr(location, 0);
    int16_t ref = 0;
    err = TbxFSpOpenDF(location, readOnly ? 1 : 3, &ref);
    if (err != noErr) return KeepToolboxError(err);
    ForgetSegmentFileLength(ref);
    gDataFile.segment1Location = *location;
    err = CheckDataFileMatchesStructure();
    if (err != noErr) {
        TbxFSClose(ref);
        return KeepToolboxError(err);
    }
    // Everything fixed is read and checked before the first write.
    DataFileHeader header{};
    uint8_t native = 1;
    err = ReadDataFileHeader(ref, &header, &native);
    if (err != noErr) {
        TbxFSClose(ref);
        if (err == kRefused) {
            uint8_t message[256];
            GetIndexedString(message, 169, 2);
            ShowAlert(message);
        }
        return KeepToolboxError(err);
    }
    gDataFile.header = header;
    gDataFile.native = native;
    SegmentState first;
    first.fileRef = ref;
    first.open = 1;
    TakeSegmentIdentity(&first, *location);
    err = ReadSegmentTable(first);
    // What this open writes is journaled against the ends the file records,
    // whatever an earlier data file left behind.
    if (err == noErr && !JournalSessionActive()) NoteRecordedSegmentEnds();
    if (err == noErr) err = ReadTableDirectory();
    if (err == noErr) err = ReadIndexDescriptors();
    if (err != noErr) {
        if (err != kBadUnit) ShowFileErrorWithName(1, err, location->name);
        ForgetDataFile();
        CloseSegmentsAndDiscardTable(1);
        return KeepToolboxError(err);
    }
    GetFileSpecPath(SegmentEntry(1)->path, location);
    SegmentRuntime(1)->writeProtected = readOnly || IsSegmentWriteProtected(ref);
    // A format-0 file keeps its version on disk until its address tables are
    // converted: a header saying 2 over 4-byte tables would be read wrongly.
    bool convertDue = false;
    if (header.version == 0) {
        uint8_t ending[256];
        bool refused = !RunEngineDialog("ConvertDatafile", nullptr, nullptr, nullptr, ending);
        if (!refused && SegmentRuntime(1)->writeProtected) {
            uint8_t message[256];
            GetIndexedString(message, 400, 7);
            ShowAlert(message);
            refused = true;
        }
        if (refused) {
            ForgetDataFile();
            CloseSegmentsAndDiscardTable(1);
            return KeepToolboxError(kRefused);
        }
        // The conversion writes new pages into the room past segment 1's
        // allocated end: the journal keeps that too, so that undoing it
        // gives back the file as it was, byte for byte.
        KeepWholeSegmentFiles();
        convertDue = true;
    }
    if (header.version == 1) {
        bool refused = !AskConvertConfirm(25);
        if (!refused && SegmentRuntime(1)->writeProtected) {
            uint8_t message[256];
            GetIndexedString(message, 400, 7);
            ShowAlert(message);
            refused = true;
        }
        if (refused) {
            ForgetDataFile();
            CloseSegmentsAndDiscardTable(1);
            return KeepToolboxError(kRefused);
        }
        gDataFile.header.version = 2;
        SetFilePosition(0, ref, 1);
        WriteHeaderInFileOrder(&gDataFile.header, ref, native);
    }
    if (gDataFile.header.revision != 1 && !SegmentRuntime(1)->writeProtected) {
        gDataFile.header.revision = 1;
        *headerChanged = 1;
        SetFilePosition(0, ref, 1);
        WriteHeaderInFileOrder(&gDataFile.header, ref, native);
    }
    err = OpenFurtherSegments();
    if (err == noErr) {
        int16_t answer = AskReindexOnVersionChange();
        if (answer == 1) err = kRefused;
        if (answer == 2) *headerChanged = 1;
        if (err != noErr) CloseAllSegments();
    } else if (err == kBadUnit) {
        ShowFileErrorWithName(1, err, location->name);
    }
    if (err == noErr && gDataFile.header.operation) {
        ReportInterruptedOperation(indexToRebuild);
        if (gUtil.LastToolboxError) {
            err = gUtil.LastToolboxError;
            CloseAllSegments();
        }
    }
    if (err == noErr && convertDue) {
        for (int16_t i = 1; i <= DataSegmentCount(); ++i)
            if (SegmentRuntime(i)->writeProtected) err = kRefused;
        if (err != noErr) {
            uint8_t message[256];
            GetIndexedString(message, 400, 7);
            ShowAlert(message);
        } else {
            err = ConvertFormatZero(location, ref, native);
        }
        if (err != noErr) CloseAllSegments();
    }
    if (err != noErr) {
        // The structure's files are the caller's: it may go on to another
        // data file, or give up and close them.
        (void)closeStructureOnFailure;
        // Nothing of the refused file stays: its segment table goes too.
        CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
        ForgetDataFile();
        return KeepToolboxError(err);
    }
    NoteRecordedSegmentEnds();
    UpdateDataResourceFile();
    return KeepToolboxError(noErr);
}
} // namespace

OSErr OpenDataFile(const FSSpec* location, uint8_t closeStructureOnFailure, uint8_t* headerChanged,
                   int32_t* indexToRebuild) {
    OSErr err = OpenDataFileSteps(location, closeStructureOnFailure, headerChanged, indexToRebuild);
    // The write test of a refused file began a journal session; what it wrote
    // back is what the file held, so the session ends here and its journal
    // goes, leaving the file free for the next attempt.
    if (err != noErr && JournalSessionActive()) {
        CompleteJournalSession();
        KeepToolboxError(err);
    }
    return err;
}
