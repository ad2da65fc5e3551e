// Fuzz target for bringing a format-0 data file up to date: the bytes are a
// whole data file, written beside a seed structure and opened through
// OpenDatabase with the conversion accepted. Driven by the unit tests; with
// QZ_FUZZ_MAIN (the format_zero_fuzz program) it is also the libFuzzer entry,
// whose input overlays the seed's data file. Beyond not reaching outside its
// buffers:
// - a refused file is byte for byte as before, and the open leaves no
//   journal, no open file, no handle and no cache block behind;
// - an accepted file reads as format 2: every record address the old table
//   held is kept (or, out of reach, put on the deleted chain), every record
//   reads back the bytes it had, and the file reopens without being
//   converted again, with the same addresses.
#include "engine/db/tests/FormatZeroFuzz.h"
#include "engine/services/Progress.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/cache/BufferBlocks.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FlushState.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/StructureEditing.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"
#include "platform/win32/DialogResponder.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// A stored record (header and data bytes) in the writer's byte order, in new
// space of segment 1.
DataAddress StoreRecord(bool otherOrder, int32_t length, uint8_t fill) {
    DataAddress address = AllocateDataFileSpace(kStoredRecordHeaderSize + length, -1);
    Bytes bytes(size_t(kStoredRecordHeaderSize + length), fill);
    std::memset(bytes.data(), 0, kStoredRecordHeaderSize);
    uint16_t mark = otherOrder ? uint16_t(kRecordMarkOther << 8 | kRecordMarkOther >> 8) : kRecordMarkNative;
    int32_t stored = otherOrder ? int32_t(TbxSwapLong(uint32_t(length))) : length;
    std::memcpy(bytes.data(), &mark, 2);
    std::memcpy(bytes.data() + 10, &stored, 4);
    if (SeekDataAddress(address, 0, 1) == noErr) WriteFileAt(bytes.data(), int32_t(bytes.size()), DataFileRefNum);
    return address;
}


// Answers the conversion's question with OK and every other dialog with
// Cancel; keeps the names of the dialogs shown.
class ConvertingResponder final : public win32::DialogResponder {
public:
    ConvertingResponder() { win32::SetDialogResponder(this); }
    ~ConvertingResponder() override { win32::SetDialogResponder(nullptr); }
    // The questions are the engine's own dialogs, read from its file.
    EngineDialogResources resources;
    std::vector<std::string> shown;
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        shown.push_back(dialog->name);
        return dialog->name == "ConvertDatafile" ? "bOK" : "";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

std::string Folder() {
    return (std::filesystem::temp_directory_path() / ("qz_format_zero_fuzz_" + std::to_string(::getpid()))).string();
}

FSSpec LocationOf(const std::string& path) {
    FSSpec location;
    TbxPathToFSSpec(path.c_str(), &location);
    return location;
}

// The seed's files by name: the structure, its data file and what the first
// open made beside them.
std::map<std::string, Bytes>& SeedFiles() {
    static std::map<std::string, Bytes> files;
    return files;
}

FormatZeroSeed MakeSeed() {
    FormatZeroSeed seed;
    const std::string folder = Folder();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    FSSpec structure = LocationOf(folder + "/Base.QZB");
    if (CreateStructureFile(&structure) != noErr) return seed;
    int16_t ref = OpenResourceFile(&structure);
    if (ref <= 0) return seed;
    uint8_t table[] = "\x09" "Customers", field[] = "\x04" "Name";
    int16_t number = 0, fieldNumber = 0;
    CreateTableResources(ref, table, 0, 1, 10, 10, &number);
    CreateFieldInStructure(ref, number, 0, field, 0, 20, 0, &fieldNumber);
    CloseResourceFile(ref);
    FormatZeroLayout layout = BuildFormatZeroDataFile(&structure);
    for (const auto& file : std::filesystem::directory_iterator(folder))
        SeedFiles()[file.path().filename().string()] = ReadFile(file.path().string());
    seed.data = SeedFiles()["Base.QZD"];
    // A refused open makes what the engine keeps once made (the message
    // texts it reports with), so that the runs compare their handles.
    WriteFile(folder + "/Base.QZD", seed.data.data(), 3);
    {
        ConvertingResponder responder;
        gErrors.ErrorMessagesOn = 0;
        OpenOnMainContexts(&structure);
    }
    CloseOpenedDatabase();
    ResetErrorReporting();
    seed.directory = size_t(OffsetOfAddress(layout.directory));
    seed.segmentTable = size_t(OffsetOfAddress(layout.segmentTable));
    seed.pageList = size_t(OffsetOfAddress(layout.pageList));
    seed.page = size_t(OffsetOfAddress(layout.page));
    seed.records = {size_t(OffsetOfAddress(layout.native)), size_t(OffsetOfAddress(layout.other))};
    std::filesystem::remove_all(folder);
    return seed;
}

int32_t LongAt(const Bytes& file, int64_t offset, bool native) {
    if (offset < 0 || size_t(offset) + 4 > file.size()) return 0;
    uint32_t v;
    std::memcpy(&v, file.data() + offset, 4);
    return int32_t(native ? v : TbxSwapLong(v));
}

int OpenFiles() {
    int n = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

struct Slot {
    int16_t table;
    int32_t record;
    DataAddress old;
    DataAddress address;
    int32_t length;
};

constexpr int32_t kMostCheckedRecords = 9000;
constexpr int32_t kLongestSeedRecord = 100 + kStoredRecordHeaderSize;

// The converted addresses of every record, with the 4-byte entries the input
// held for them (its page list is where the converted one is now).
std::vector<Slot> ConvertedSlots(const Bytes& input) {
    std::vector<Slot> slots;
    const bool native = gDataFile.native;
    for (int16_t t = 1; t <= TableDirectoryHead()->tableCount; ++t) {
        const TableDirectoryEntry* entry = TableDirectoryEntryOf(t);
        int32_t count = std::min(int32_t(entry->recordCount), kMostCheckedRecords);
        DataAddress list = entry->pageListAddress;
        for (int32_t r = 0; r < count; ++r) {
            DataAddress page = LongAt(input, int64_t(OffsetOfAddress(list)) + 4 * (r / kRecordsPerAddressPage), native);
            DataAddress old = LongAt(input, int64_t(OffsetOfAddress(page)) + 4 * (r % kRecordsPerAddressPage), native);
            Slot slot{t, r, old, 0, 0};
            slot.address = GetRecordAddress(r, t, &slot.length);
            slots.push_back(slot);
        }
    }
    return slots;
}

bool SameSlots(const std::vector<Slot>& slots) {
    for (const Slot& s : slots) {
        int32_t length = 0;
        if (GetRecordAddress(s.record, s.table, &length) != s.address || length != s.length) return false;
    }
    return true;
}

} // namespace

// The main stack's table contexts, made here so that the open fills them in
// (a process switch during the open may leave another process's current).
namespace {
TableContext** mainContexts = nullptr;
} // namespace

int16_t OpenOnMainContexts(FSSpec* structure) {
    if (!mainContexts) mainContexts = new TableContext*[kTableContextSlots]();
    CurrentTableContexts = mainContexts;
    return OpenDatabase(structure);
}

void CloseOpenedDatabase() {
    ResetDatabaseState();
    // The main stack's table contexts as the open left them, then the flush
    // process the open started with its own (and any thermometer a refused
    // file left open).
    ResetProgressState();
    ClearTestProcesses();
    CurrentTableContexts = mainContexts;
    mainContexts = nullptr;
    FreeTestTableContexts();
    StartTestScheduler();
}

FormatZeroLayout BuildFormatZeroDataFile(FSSpec* structure) {
    FormatZeroLayout layout;
    StructureFileLocation = structure;
    CreateDataFile(0);
    CloseAllSegments();
    ResetDataFileState();
    StructureFileLocation = nullptr;
    if (gUtil.LastToolboxError != noErr || OpenOnMainContexts(structure) != 0) return layout;
    layout.native = StoreRecord(false, layout.nativeLength, 0x4E);
    layout.other = StoreRecord(true, layout.otherLength, 0x4F);
    layout.gone = 0x4000 + 4; // segment 5
    int32_t entries[4] = {layout.native, layout.gone, 0, layout.other};
    if (!gDataFile.native) TbxSwapLongArray(entries, 4);
    layout.page = AllocateDataFileSpace(16384, -1);
    SeekDataAddress(layout.page, 0, 1);
    WriteFileAt(entries, sizeof entries, DataFileRefNum);
    TableDirectoryEntry* entry = TableDirectoryEntryOf(1);
    layout.pageList = entry->pageListAddress;
    int32_t page = gDataFile.native ? layout.page : int32_t(TbxSwapLong(uint32_t(layout.page)));
    SeekDataAddress(entry->pageListAddress, 0, 1);
    WriteFileAt(&page, 4, DataFileRefNum);
    entry->recordCount = 4;
    entry->pageCount = 1;
    entry->firstDeleted = kNoDeletedRecord;
    WriteTableInfoBlock();
    layout.directory = gDataFile.header.directoryAddress;
    layout.segmentTable = gDataFile.header.segmentTableAddress;
    gDataFile.header.version = 0;
    SetFilePosition(0, SegmentRuntime(1)->fileRef, 1);
    WriteHeaderInFileOrder(&gDataFile.header, SegmentRuntime(1)->fileRef, gDataFile.native);
    // A completed flush ends the journal session the writes above began.
    gFlush.changedBlocks = 1;
    FlushCache();
    CloseOpenedDatabase();
    return layout;
}

const FormatZeroSeed& FormatZeroFuzzSeed() {
    static const FormatZeroSeed seed = MakeSeed();
    return seed;
}

void FormatZeroFuzzCleanUp() { std::filesystem::remove_all(Folder()); }

int FormatZeroFuzzInput(const uint8_t* data, size_t size) {
    FuzzCheck(!FormatZeroFuzzSeed().data.empty(), "the seed is made");
    const std::string folder = Folder();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : SeedFiles())
        WriteFile(folder + "/" + name, bytes.data(), bytes.size());
    const std::string dataPath = folder + "/Base.QZD";
    WriteFile(dataPath, data, size);
    const Bytes input(data, data + size);
    FSSpec structure = LocationOf(folder + "/Base.QZB");
    gErrors.ErrorMessagesOn = 0;
    // The flush process runs whatever the open answers: it is the engine's,
    // not the open's.
    if (!gScheduler.EngineProcessNumbers[0]) StartCacheFlushProcess();

    const int files = OpenFiles();
    const int32_t handles = TbxLiveHandleCount();
    ReleaseKeptRecordBufferBlocks(); // blocks kept for the next buffer are no one's
    const int32_t blocks = CacheBlocksInUse();
    std::vector<Slot> slots;
    int16_t result;
    {
        ConvertingResponder responder;
        result = OpenOnMainContexts(&structure);
        if (result == 0) slots = ConvertedSlots(input);
    }
    if (result != 0) {
        FuzzCheck(ReadFile(dataPath) == input, "a refused file is not written");
        FuzzCheck(!std::filesystem::exists(dataPath + ".QZJ"), "a refused file leaves no journal");
        FuzzCheck(OpenFiles() == files, "a refused open leaves no file open");
        ReleaseKeptRecordBufferBlocks();
        FuzzCheck(CacheBlocksInUse() == blocks, "a refused open leaves no cache block");
        if (TbxLiveHandleCount() != handles) {
            // A message met for the first time stays loaded with its
            // resource file: the same refusal again must leave nothing.
            CloseOpenedDatabase();
            if (!gScheduler.EngineProcessNumbers[0]) StartCacheFlushProcess();
            const int32_t again = TbxLiveHandleCount();
            ConvertingResponder responder;
            FuzzCheck(OpenOnMainContexts(&structure) == result, "a refusal is the same twice");
            FuzzCheck(TbxLiveHandleCount() == again, "a refused open leaves no handle");
        }
        CloseOpenedDatabase();
        ResetErrorReporting();
        return 0;
    }
    FuzzCheck(gDataFile.header.version == 2, "an accepted file is format 2");
    CloseOpenedDatabase();
    const Bytes converted = ReadFile(dataPath);
    for (const Slot& s : slots) {
        if (s.old <= 0) {
            FuzzCheck(s.address == s.old && s.length == 0, "an empty or deleted entry stays as it was");
        } else if (s.address <= 0) {
            FuzzCheck(s.address < 0 && s.length == 0, "a record out of reach goes on the deleted chain");
        } else {
            FuzzCheck(s.address == s.old, "a record keeps its address");
            FuzzCheck(s.length >= 0, "a stored length is not negative");
            // A damaged header may claim the bytes of what lies after the
            // record (the old page the conversion frees among them): only
            // the seed's own sizes are compared whole.
            int64_t from = OffsetOfAddress(s.address);
            int64_t to = from + (s.length <= kLongestSeedRecord ? s.length : kStoredRecordHeaderSize);
            if (SegmentOfAddress(s.address) == 1 && to <= int64_t(input.size()))
                FuzzCheck(to <= int64_t(converted.size()) &&
                              std::equal(input.begin() + from, input.begin() + to, converted.begin() + from),
                          "a record reads back the bytes it had");
        }
    }
    {
        ConvertingResponder responder;
        FuzzCheck(OpenOnMainContexts(&structure) == 0, "a converted file opens again");
        FuzzCheck(std::find(responder.shown.begin(), responder.shown.end(), "ConvertDatafile") ==
                      responder.shown.end(),
                  "a converted file is not converted again");
        FuzzCheck(gDataFile.header.version == 2 && SameSlots(slots), "a converted file reads back the same");
    }
    CloseOpenedDatabase();
    ResetErrorReporting();
    return 1;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/toolbox/Resources.h"

// The input overlays the seed's data file: its first four bytes say where
// (modulo the file's length), the rest is written there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        if (TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE) >= 1) LoadByteSwapDescriptions("");
        InitResourceManager();
        StartTestScheduler();
        InitCacheArea(4 << 20);
        return true;
    }();
    (void)ready;
    Bytes file = FormatZeroFuzzSeed().data;
    if (size >= 4 && !file.empty()) {
        uint32_t at;
        std::memcpy(&at, data, 4);
        at %= uint32_t(file.size());
        size_t n = std::min(size - 4, file.size() - at);
        std::memcpy(file.data() + at, data + 4, n);
    }
    FormatZeroFuzzInput(file.data(), file.size());
    return 0;
}
#endif
