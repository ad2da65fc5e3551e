// Creating a data file, and the segments dialog that adds segments, sets
// their size limits and lays them out.
#include "engine/services/Alerts.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/AddressTables.h"
#include "engine/db/DataFile.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/FileLocations.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/datafile/SegmentLengths.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/core/Errors.h"
#include "engine/util/UtilState.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr int32_t kZeroBlock = 1024;
constexpr int32_t kNewSegmentUnit = 128;
constexpr int32_t kNewSegmentEnd = 16896; // the bitmap directory area ends here
constexpr int16_t kPromptList = 128;
constexpr int16_t kSegmentList = 180;
constexpr int16_t kCreateContext = 8;
constexpr int16_t kSegmentContext = 57;
constexpr int16_t kListWidth = 400;
constexpr FourCharCode kIdentityType = MakeFourCharCode("WEDD");
constexpr OSErr kRestart = 2;

std::string Text(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void SetText(uint8_t* p, const std::string& text) {
    p[0] = uint8_t(text.size() > 255 ? 255 : text.size());
    std::memcpy(p + 1, text.data(), p[0]);
}

// A name without its extension (the text after a "." among its last four
// characters).
std::string WithoutExtension(const uint8_t* name) {
    std::string text = Text(name);
    size_t dot = text.rfind('.');
    if (dot != std::string::npos && dot + 4 >= text.size()) text.erase(dot);
    return text;
}

// The reference of the folder holding a file.
int16_t FolderRefOf(const FSSpec& location) {
    int16_t ref = 0;
    TbxGetFolderVolumeRef(location.vRefNum, location.parID, &ref);
    return ref;
}

// A new entry for a file (its name and full path), with the unit 128.
void FillEntry(const FSSpec& location, int32_t allocatedEnd, DataSegment* entry,
               SegmentState* runtime) {
    *entry = DataSegment{};
    entry->allocatedEnd = allocatedEnd;
    entry->unit = kNewSegmentUnit;
    entry->unitShift = 7;
    char path[260];
    GetFullPathOfFileSpec(&location, path, sizeof path);
    SetText(entry->path, path);
    *runtime = SegmentState{};
    runtime->volumeRef = FolderRefOf(location);
    std::memcpy(runtime->fileName, location.name,
                size_t(location.name[0] > 33 ? 33 : location.name[0]) + 1);
    runtime->fileName[0] = location.name[0] > 33 ? 33 : location.name[0];
}

// True when the file would replace the data file in use: the same folder,
// and its name, apart from the extension, equal to the data file's.
bool ReplacesDataFileInUse(const FSSpec& chosen) {
    const FSSpec& current = gDataFile.segment1Location;
    if (current.name[0] == 0 || int32_t(current.parID) != int32_t(chosen.parID)) return false;
    uint8_t a[256], b[256];
    SetText(a, WithoutExtension(chosen.name));
    SetText(b, WithoutExtension(current.name));
    return TbxEqualString(a, b, false, true);
}

// Creates the file anew (an existing one and its resource file deleted) and
// fills it with zeros in 1024-byte blocks, enough for a new segment's fixed
// areas. With a segment number >= 2 that number is written at its start.
// Asked for (unnamed not null), the file is made without a name, which
// CommitFirstSegment gives it once it is laid out: a crash meanwhile leaves
// no half-made data file behind, which the next start would refuse instead
// of making the file again. *unnamed tells whether it was (a file system
// that cannot make a file without a name gets it named at once).
OSErr CreateZeroedFile(const FSSpec& location, FourCharCode type, int16_t number,
                       int16_t* fileRef, bool* unnamed = nullptr) {
    TbxFSpDelete(&location);
    FSSpec resources = location;
    // A name with no room for ".QZR" has no resource file of its own.
    if (ReplaceFileExtension(resources.name, "QZR")) TbxFSpDelete(&resources);
    OSErr err = unnamed ? TbxFSpOpenReplacement(&location, EngineCreatorCode, type, fileRef) : OSErr(ioErr);
    if (unnamed) *unnamed = err == noErr;
    if (err != noErr) {
        err = TbxFSpCreate(&location, EngineCreatorCode, type, 0);
        if (err == noErr) err = TbxFSpOpenDF(&location, fsRdWrPerm, fileRef);
    }
    if (err != noErr) return err;
    ForgetSegmentFileLength(*fileRef);
    static const uint8_t kZeros[kZeroBlock] = {};
    int32_t blocks = (kNewSegmentUnit + 17408) / kZeroBlock + 1;
    for (int32_t i = 0; i < blocks && err == noErr; ++i)
        err = WriteFileAt(kZeros, kZeroBlock, *fileRef);
    if (err == noErr && number >= 2) {
        err = SetFileMark(*fileRef, fsFromStart, 0);
        if (err == noErr) err = WriteShortInFileOrder(number, *fileRef, gDataFile.native);
    }
    return err;
}

// Drops the last entry of the segment table.
void DropLastSegment() {
    int16_t count = DataSegmentCount();
    if (count < 1) return;
    TbxUnlockHandle(gDataFile.segmentTable);
    TbxSetHandleSize(gDataFile.segmentTable, (count - 1) * int32_t(sizeof(DataSegment)));
    TbxLockHandle(gDataFile.segmentTable);
    gDataFile.segments.resize(size_t(count - 1));
    gDataFile.header.segmentCount = count - 1;
}

// The first segment added in the segments dialog that runs (0 none).
int16_t gDialogCountBefore = 0;
uint8_t gSegmentsRequest = 0;
// Segment 1 was made whole by CreateSegmentFiles and has no name yet.
bool gFirstSegmentUnnamed = false;

// Segment 1, laid out and forced to the disk, takes its name: closing the
// file made whole links it in and syncs its folder. It is opened again by
// that name for the rest of the run.
OSErr CommitFirstSegment(const FSSpec& location) {
    SegmentState* runtime = SegmentRuntime(1);
    if (!gFirstSegmentUnnamed || !runtime || !runtime->fileRef) return noErr;
    gFirstSegmentUnnamed = false;
    const int16_t old = runtime->fileRef;
    ForgetSegmentFileLength(old);
    OSErr err = TbxFSClose(old);
    runtime->fileRef = 0;
    runtime->open = 0;
    int16_t ref = 0;
    if (err == noErr) err = TbxFSpOpenDF(&location, fsRdWrPerm, &ref);
    if (err != noErr) return err;
    ForgetSegmentFileLength(ref);
    runtime->fileRef = ref;
    runtime->open = 1;
    if (DataFileRefNum == old) DataFileRefNum = ref;
    return noErr;
}

// A creation that failed leaves no file: segment 1, still unnamed, goes.
void DiscardUnnamedFirstSegment() {
    SegmentState* runtime = SegmentRuntime(1);
    if (!gFirstSegmentUnnamed) return;
    gFirstSegmentUnnamed = false;
    if (!runtime || !runtime->fileRef) return;
    ForgetSegmentFileLength(runtime->fileRef);
    TbxFSDiscard(runtime->fileRef);
    if (DataFileRefNum == runtime->fileRef) DataFileRefNum = 0;
    runtime->fileRef = 0;
    runtime->open = 0;
}
} // namespace

int16_t SegmentsDialogHook(int16_t item) {
    if (item != 9) return 0;
    gSegmentsRequest = 9;
    return 2;
}

void ProposedSegmentName(int16_t n, uint8_t* name) {
    uint8_t structure[256] = {0};
    if (StructureFileLocation)
        std::memcpy(structure, StructureFileLocation->name,
                    size_t(StructureFileLocation->name[0]) + 1);
    if (n <= 1) {
        std::memcpy(name, structure, size_t(structure[0]) + 1);
        // No room for the extension: no name is proposed rather than the structure's.
        if (!ReplaceFileExtension(name, "QZD")) name[0] = 0;
        return;
    }
    std::string text = WithoutExtension(structure);
    if (n >= 3) text += std::to_string(n - 1);
    SetText(name, text + ".QZS");
}

int32_t SegmentLimitForKilobytes(int16_t n, int32_t kilobytes) {
    const DataSegment* entry = SegmentEntry(n);
    int64_t limit = int64_t(kilobytes) * 1024;
    if (limit > 0x7FFFFFFF) limit = 0x7FFFFFFF;
    if (entry && limit != 0 && limit < int64_t(entry->allocatedEnd) + 1024)
        limit = int64_t(entry->allocatedEnd) + 1024;
    return int32_t(limit);
}

void ShortenSegmentPath(uint8_t* out, const uint8_t* text, int16_t width) {
    std::string path = Text(text);
    auto fits = [&](const std::string& p) {
        uint8_t s[256];
        SetText(s, p);
        return TbxStringWidth(s) <= width;
    };
    // The separators after the first: the folders between them are the
    // middle ones, replaced by "..." one by one from the first.
    while (!fits(path)) {
        char separator = path.find('\\') != std::string::npos ? '\\' : '/';
        size_t first = path.find(separator);
        if (first == std::string::npos) break;
        size_t start = first + 1;
        if (path.compare(start, 4, std::string("...") + separator) == 0) start += 4;
        size_t end = path.find(separator, start);
        if (end == std::string::npos) break; // only the file's name is left
        std::string shorter = path.substr(0, first + 1) + "..." + path.substr(end);
        if (shorter == path) break;
        path = shorter;
    }
    SetText(out, path);
}

void DescribeDataSegment(uint8_t* out, int16_t n, int16_t width) {
    const DataSegment* entry = SegmentEntry(n);
    out[0] = 0;
    if (!entry) return;
    std::string text = Text(entry->path);
    if (entry->sizeLimit > 0) {
        uint8_t before[256], after[256];
        GetIndexedString(before, kSegmentList, 1);
        GetIndexedString(after, kSegmentList, 2);
        text += Text(before) + std::to_string(entry->sizeLimit >> 10) + Text(after);
    }
    uint8_t full[256];
    SetText(full, text);
    ShortenSegmentPath(out, full, int16_t(width - 20));
}

bool EditDataSegment(uint8_t newFile, int16_t countBefore) {
    int16_t count = DataSegmentCount();
    if (count >= kMaxDataSegments) return false;
    gDialogCountBefore = countBefore;
    uint8_t name[256];
    DocumentReply reply{};
    DataSegment entry;
    SegmentState runtime;
    OSErr err = noErr;
    if (newFile) {
        const SegmentState* first = SegmentRuntime(1);
        if (countBefore > 0 && first && first->open) {
            // Room for the grown segment table must exist in segment 1.
            int32_t bytes = (count + 1) * int32_t(sizeof(DataSegment));
            DataAddress probe = AllocateDataFileSpace(bytes, 1);
            if (probe == kNoDataAddress) {
                uint8_t message[256];
                GetIndexedString(message, kSegmentList, 3);
                ShowAlert(message);
                return false;
            }
            FreeDataFileSpace(probe, bytes);
        }
        ProposedSegmentName(int16_t(count + 1), name);
        FourCharCode type = count == 0 ? kDataFileType : kDataSegmentFileType;
        SaveDocumentDialog(name, nullptr, 1, type, 0, &reply, 1);
        if (!reply.good) return false;
        FSSpec dataFile = gDataFile.segment1Location;
        ReplaceFileExtension(dataFile.name, "QZD");
        if (gDataFile.segment1Location.name[0] &&
            int32_t(dataFile.parID) == int32_t(reply.location.parID) &&
            TbxEqualString(dataFile.name, reply.location.name, false, true)) {
            err = dupFNErr;
        } else {
            int16_t ref = 0;
            err = CreateZeroedFile(reply.location, type, int16_t(count + 1), &ref);
            if (ref) TbxFSClose(ref);
            FillEntry(reply.location, kNewSegmentEnd, &entry, &runtime);
        }
    } else {
        name[0] = 0;
        OpenDocumentDialog(name, MakeFourCharCode("$$$$"), 0, &reply, nullptr);
        if (!reply.good) return false;
        int16_t ref = 0;
        err = TbxFSpOpenDF(&reply.location, fsRdWrPerm, &ref);
        if (ref) TbxFSClose(ref);
        FillEntry(reply.location, 0, &entry, &runtime);
    }
    if (err == noErr && !AppendSegmentEntry(entry, runtime)) err = gUtil.LastToolboxError;
    if (err != noErr) {
        ShowErrorWithName(kSegmentContext, err, reply.location.name);
        KeepToolboxError(err);
        return false;
    }
    return true;
}

bool RemoveDataSegment(uint8_t deleteFile, int16_t n) {
    int16_t count = DataSegmentCount();
    SegmentState* runtime = SegmentRuntime(n);
    // Only a segment added in this dialog and not laid out can go: every
    // DataAddress of a segment in use names it by its number.
    if (n < 1 || n > count || !runtime || runtime->open || runtime->fileRef ||
        n <= gDialogCountBefore)
        return false;
    if (deleteFile) TbxFSDelete(runtime->fileName, runtime->volumeRef);
    uint8_t* table = reinterpret_cast<uint8_t*>(TbxDeref(gDataFile.segmentTable));
    std::memmove(table + (n - 1) * sizeof(DataSegment), table + n * sizeof(DataSegment),
                 size_t(count - n) * sizeof(DataSegment));
    gDataFile.segments.erase(gDataFile.segments.begin() + (n - 1));
    gDataFile.segments.push_back(SegmentState{});
    DropLastSegment();
    // The later ones take their new numbers, in their files too.
    for (int16_t moved = n; moved < count; ++moved) {
        const SegmentState* s = SegmentRuntime(moved);
        if (moved < 2) continue;
        int16_t ref = OpenFileReadWrite(s->fileName, s->volumeRef);
        if (!ref) continue;
        if (SetFileMark(ref, fsFromStart, 0) == noErr)
            WriteShortInFileOrder(moved, ref, gDataFile.native);
        TbxFSClose(ref);
    }
    return true;
}

void TruncateOrResetDataSegments(int16_t countBefore, uint8_t deleteFiles, uint8_t cancelled) {
    if (cancelled) {
        while (DataSegmentCount() > countBefore) {
            SegmentState* s = SegmentRuntime(DataSegmentCount());
            if (s->fileRef) {
                ForgetSegmentFileLength(s->fileRef);
                TbxFSClose(s->fileRef);
            }
            s->fileRef = 0;
            if (deleteFiles) TbxFSDelete(s->fileName, s->volumeRef);
            DropLastSegment();
        }
    } else {
        for (int16_t n = int16_t(countBefore + 1); n <= DataSegmentCount(); ++n) {
            SegmentState* s = SegmentRuntime(n);
            if (!s->fileRef) s->fileRef = OpenFileReadWrite(s->fileName, s->volumeRef);
            if (n >= 2 && s->fileRef) LayOutFurtherSegment(n);
            s->writeProtected = 0;
            s->open = s->fileRef != 0;
        }
        if (DataSegmentCount() > countBefore) gDataFile.segmentTableChanged = 1;
    }
    gDialogCountBefore = 0;
}

bool RunDataSegmentsDialog(uint8_t creating) {
    int16_t countBefore = DataSegmentCount();
    gDialogCountBefore = countBefore;
    DialogContext* dialog = OpenDialogForm("selectsegs", nullptr, 1, 5, 0, nullptr, 0);
    int16_t selected = 0;
    bool cancelled = true;
    for (;;) {
        TypedValue list{}, numbers{};
        NewTextArray(&list);
        NewTextArray(&numbers);
        for (int16_t n = 1; n <= DataSegmentCount(); ++n) {
            uint8_t line[256], number[8];
            DescribeDataSegment(line, n, kListWidth);
            AppendTextElement(&list, line);
            SetText(number, std::to_string(n));
            AppendTextElement(&numbers, number);
        }
        SetDialogValue(dialog, "listbase", &list, true);
        SetDialogValue(dialog, "listbasex", &numbers, true);
        SetDialogNumber(dialog, "listbase", selected);
        const DataSegment* entry = SegmentEntry(selected);
        const SegmentState* runtime = SegmentRuntime(selected);
        uint8_t size[32] = {0};
        if (entry && entry->sizeLimit > 0) SetText(size, std::to_string(entry->sizeLimit >> 10));
        SetDialogText(dialog, "blocksize", size);
        SetDialogVariableEnabled(dialog, "badd", DataSegmentCount() < kMaxDataSegments);
        SetDialogVariableEnabled(dialog, "bdelete", runtime && !runtime->open && !runtime->fileRef);
        SetDialogVariableEnabled(dialog, "bset", entry != nullptr);
        uint8_t ending[256] = {0};
        uint8_t dialogCancelled = 1;
        RunDialogModal(dialog, ending, &dialogCancelled);
        selected = int16_t(GetDialogNumber(dialog, "listbase"));
        std::string object = Text(ending);
        if (object == "badd") {
            if (EditDataSegment(creating, countBefore)) selected = DataSegmentCount();
        } else if (object == "bdelete") {
            RemoveDataSegment(0, selected);
            selected = 0;
        } else if (object == "bset") {
            uint8_t text[256];
            GetDialogText(dialog, "blocksize", text);
            if (DataSegment* e = SegmentEntry(selected))
                e->sizeLimit = SegmentLimitForKilobytes(selected, std::atoi(Text(text).c_str()));
        } else if (object != "+++" && object != "listbase") {
            cancelled = dialogCancelled;
            break;
        }
    }
    CloseDialogForm(dialog);
    TruncateOrResetDataSegments(countBefore, creating, cancelled);
    return !cancelled;
}

void CreateSegmentFiles() {
    KeepToolboxError(noErr);
    for (;;) {
        uint8_t name[256], prompt[256];
        ProposedSegmentName(1, name);
        GetIndexedString(prompt, kPromptList, 3);
        DocumentReply reply{};
        gSegmentsRequest = 0;
        SaveDocumentDialog(name, prompt, 1, kDataFileType, 0, &reply, 1);
        if (gSegmentsRequest == 9) {
            CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
            gDataFile.header.segmentCount = 0;
            if (!RunDataSegmentsDialog(1)) continue;
            return;
        }
        if (!reply.good) return;
        OSErr err = noErr;
        int16_t ref = 0;
        bool unnamed = false;
        if (ReplacesDataFileInUse(reply.location)) {
            err = dupFNErr;
        } else {
            err = CreateZeroedFile(reply.location, kDataFileType, 1, &ref, &unnamed);
            if (err == noErr) {
                DataSegment entry;
                SegmentState runtime;
                FillEntry(reply.location, -1, &entry, &runtime);
                runtime.fileRef = ref;
                runtime.open = 1;
                if (!AppendSegmentEntry(entry, runtime)) err = gUtil.LastToolboxError;
            }
        }
        if (err == noErr) {
            gFirstSegmentUnnamed = unnamed;
            return;
        }
        if (ref && unnamed) TbxFSDiscard(ref);
        else if (ref) TbxFSClose(ref);
        ShowErrorWithName(kCreateContext, err, reply.location.name);
        KeepToolboxError(err);
        if (err != kRestart) return;
    }
}

void CreateDataFile(uint8_t resourceFileOption) {
    // A fresh header and table directory.
    CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
    gFirstSegmentUnnamed = false;
    // What the creation writes needs no before-images: until the file is
    // whole nothing of it can be opened. The journal knows the new file's
    // ends once it is.
    if (!JournalSessionActive()) ResetRollbackJournal();
    ResetDataFileHeader();
    gDataFile.native = 1;
    if (gDataFile.tableDirectory) TbxDisposeHandle(gDataFile.tableDirectory);
    gDataFile.tableDirectory = NewTableDirectory();
    if (gDataFile.indexDescriptors) TbxDisposeHandle(gDataFile.indexDescriptors);
    gDataFile.indexDescriptors = TbxNewHandle(0);
    if (!gDataFile.tableDirectory || !gDataFile.indexDescriptors) {
        KeepToolboxError(memFullErr);
        return;
    }
    gDataFile.segment1Location.name[0] = 0;
    CreateSegmentFiles();
    OSErr first = gUtil.LastToolboxError;
    if (first == noErr && DataSegmentCount() < 1) first = -1;
    if (first != noErr) {
        DiscardUnnamedFirstSegment();
        KeepToolboxError(first);
        return;
    }
    const SegmentState* one = SegmentRuntime(1);
    FSSpec location;
    int16_t volume = 0;
    int32_t folder = 0;
    TbxResolveFolderVolumeRef(one->volumeRef, &volume, &folder);
    OSErr err = TbxFSMakeFSSpec(volume, folder, one->fileName, &location);
    // Segment 1 has no name yet (it takes it once laid out): its place is
    // still the one made.
    if (err == fnfErr) err = noErr;
    if (err == noErr) {
        // The data file's resource file, with the structure's identity text.
        int16_t saved = TbxCurResFile();
        int16_t resources = OpenDataResourceFile(&location, resourceFileOption);
        if (resources == -1) {
            err = gUtil.LastToolboxError ? gUtil.LastToolboxError : OSErr(resFNotFound);
        } else {
            Handle identity = 0;
            if (OpenStructureResourceFile()) {
                TbxUseResFile(StructureToolboxRef());
                identity = TbxGet1Resource(kIdentityType, 0);
                if (identity && TbxHandToHand(&identity) != noErr) identity = 0;
            }
            // Ended even when nothing opened: the failed open took a level too.
            CloseStructureResourceFile();
            // A structure without an identity text still gets its data file.
            if (identity) {
                TbxUseResFile(resources);
                TbxAddResource(identity, kIdentityType, 0, reinterpret_cast<const uint8_t*>(""));
                TbxUpdateResFile(resources);
            }
            TbxCloseResFile(resources);
            TbxUseResFile(saved);
        }
    }
    if (err == noErr) err = LayOutFirstSegment();
    for (int16_t n = 2; n <= DataSegmentCount() && err == noErr; ++n)
        err = LayOutFurtherSegment(n);
    OSErr flushed = FlushAllVolumes();
    if (err == noErr) err = flushed;
    if (err == noErr) err = CommitFirstSegment(location);
    if (err != noErr) DiscardUnnamedFirstSegment();
    gDataFile.segment1Location = location;
    // The file as laid out is what a replay returns to until the first flush
    // completes.
    if (err == noErr) NoteRecordedSegmentEnds();
    KeepToolboxError(err);
}
