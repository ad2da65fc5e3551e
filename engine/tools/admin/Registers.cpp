// The registers of damaged records, damaged indexes and structure problems,
// and the dates of the maintenance runs.
//
// The register files carry no byte-order routine: a register's handle holds
// the file's big-endian bytes. Each operation works on a host-order copy
// made with the shell's conversion for the type, so that the checksum is the
// one a reader of the file computes after converting, and writes the copy
// back in file order.
#include "engine/tools/admin/Maintenance.h"

#include "engine/services/ResourceByteOrder.h"
#include "engine/db/DataFile.h"
#include "engine/db/FileLocations.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/DateTime.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr FourCharCode kRecordRegister = MakeFourCharCode("RegR");
constexpr FourCharCode kIndexRegister = MakeFourCharCode("RegI");
constexpr FourCharCode kStructureRegister = MakeFourCharCode("RegS");
constexpr FourCharCode kMaintenanceDate = MakeFourCharCode("RegA");
constexpr int32_t kRecordCapacity = 50;
constexpr int32_t kIndexCapacity = 10;
constexpr int32_t kStructureCapacity = 10;
constexpr int32_t kReportLineLimit = 32767;
// Byte offsets of 4-byte fields in the header. The six date and time fields start at 16 and fill
// it up to the count at 40.
enum : int32_t {
    kVersionField = 0,
    kTagField = 4,
    kChecksumField = 8,
    kSizeField = 12,
    kYearField = 16,
    kCountField = 40,
    kCapacityField = 44,
};

int32_t Long(const std::vector<uint8_t>& r, int32_t at) {
    int32_t v;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}
void SetLong(std::vector<uint8_t>& r, int32_t at, int32_t v) { std::memcpy(r.data() + at, &v, 4); }

// The register is taken by value so that zeroing the checksum field leaves the caller's copy
// alone. The field must count as zero both when stamping and when checking, or the two sums would
// differ.
uint16_t Checksum(std::vector<uint8_t> r) {
    SetLong(r, kChecksumField, 0);
    return XorChecksum16(r.data(), int32_t(r.size()));
}

// A register's bytes in host order, checked.
bool SoundHost(const std::vector<uint8_t>& r, FourCharCode type) {
    // The size comes first because the field reads below do no bounds checks of their own.
    if (r.size() < size_t(kRegisterHeaderSize)) return false;
    return Long(r, kSizeField) == int32_t(r.size()) && Long(r, kTagField) == int32_t(type) &&
           uint16_t(Long(r, kChecksumField)) == Checksum(r);
}

std::vector<uint8_t> HostCopy(Handle h, FourCharCode type) {
    std::vector<uint8_t> r(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    if (!r.empty()) FlipResourceByteOrderOfType(1, type, int32_t(r.size()), r.data());
    return r;
}

// The date and time, then the size and the checksum.
void Stamp(std::vector<uint8_t>& r) {
    uint32_t seconds = 0;
    TbxReadDateTime(&seconds);
    DateTimeRec now{};
    TbxSecs2Date(seconds, &now);
    const int32_t fields[6] = {now.year, now.month, now.day, now.hour, now.minute, now.second};
    for (int i = 0; i < 6; ++i) SetLong(r, kYearField + 4 * i, fields[i]);
    SetLong(r, kSizeField, int32_t(r.size()));
    // The checksum covers the date and the size, so it is set last, and any later change to the
    // register needs a new Stamp.
    SetLong(r, kChecksumField, Checksum(r));
}

// The size must cover the header and capacity times entrySize bytes, since EmptyRegister and
// NoteInRegister write slots up to the capacity.
struct RegisterKind {
    FourCharCode type;
    int32_t capacity;
    int32_t size;
    int32_t entrySize;
};
constexpr RegisterKind kRecordKind{kRecordRegister, kRecordCapacity, kRecordRegisterSize, 4};
constexpr RegisterKind kIndexKind{kIndexRegister, kIndexCapacity, kIndexRegisterSize, 4};
constexpr RegisterKind kStructureKind{kStructureRegister, kStructureCapacity, kStructureRegisterSize,
                                      kStructureEntrySize};

// The count is 0 from the zero fill. The result fails SoundHost until Stamp has set its size and
// checksum.
std::vector<uint8_t> EmptyRegister(const RegisterKind& kind) {
    std::vector<uint8_t> r(size_t(kind.size), 0);
    SetLong(r, kVersionField, kRegisterVersion);
    SetLong(r, kTagField, int32_t(kind.type));
    SetLong(r, kCapacityField, kind.capacity);
    // Empty record and index slots hold -1; structure entries are zeros.
    if (kind.entrySize == 4)
        for (int32_t i = 0; i < kind.capacity; ++i) SetLong(r, kRegisterHeaderSize + 4 * i, -1);
    return r;
}

// Notes one report in the register (type, id) of the current file: `find`
// tells whether an entry already holds the value, `fill` writes it into a
// free slot. A register that fails its checks is dropped and started anew.
template <typename Find, typename Fill>
void NoteInRegister(const RegisterKind& kind, int16_t id, Find find, Fill fill) {
    // Only the current resource file is searched, so a DamagedListFile must have selected the
    // right one before this call.
    Handle h = TbxGet1Resource(kind.type, id);
    if (h) {
        TbxLockHandle(h);
        if (!SoundHost(HostCopy(h, kind.type), kind.type)) {
            TbxUnlockHandle(h);
            TbxRmveResource(h);
            TbxDisposeHandle(h);
            h = 0;
        }
    }
    if (!h) {
        std::vector<uint8_t> fresh = EmptyRegister(kind);
        Stamp(fresh);
        FlipResourceByteOrderOfType(0, kind.type, int32_t(fresh.size()), fresh.data());
        h = TbxNewHandle(int32_t(fresh.size()));
        if (!h) return;
        std::memcpy(TbxDeref(h), fresh.data(), fresh.size());
        static const uint8_t kNoName[1] = {0};
        TbxAddResource(h, kind.type, id, kNoName);
        // Until the add succeeds the handle belongs to this function, so it is disposed of on
        // failure and the report is dropped.
        if (TbxResError() != noErr) {
            TbxDisposeHandle(h);
            return;
        }
        TbxLockHandle(h);
    }
    std::vector<uint8_t> r = HostCopy(h, kind.type);
    if (SoundHost(r, kind.type)) {
        // The capacity in the header is held to the number of entries the bytes can really
        // contain, so the loop and the fill stay inside the register.
        const int32_t capacity = std::clamp(Long(r, kCapacityField), 0,
                                            (int32_t(r.size()) - kRegisterHeaderSize) / kind.entrySize);
        // The count goes on past the capacity. At capacity 50 and count 50, a new value finds no
        // free slot, yet the count becomes 51 while stored stays at 50. A value that was not
        // stored cannot be recognized, so reporting it again raises the count again.
        const int32_t count = Long(r, kCountField);
        const int32_t stored = std::min(count, capacity);
        bool present = false;
        for (int32_t i = 0; i < stored && !present; ++i)
            present = find(r.data() + kRegisterHeaderSize + kind.entrySize * i);
        if (!present) {
            if (count >= 0 && count < capacity) fill(r.data() + kRegisterHeaderSize + kind.entrySize * count);
            SetLong(r, kCountField, count + 1);
        }
        // A value already present still renews the date. The stamp must come before the flip, as
        // the checksum is made over host-order bytes.
        Stamp(r);
        FlipResourceByteOrderOfType(0, kind.type, int32_t(r.size()), r.data());
        std::memcpy(TbxDeref(h), r.data(), r.size());
        TbxChangedResource(h);
        TbxWriteResource(h);
    }
    TbxUnlockHandle(h);
}

// Both sides of the comparison are in host order, because NoteInRegister passes pointers into its
// converted copy.
void NoteValue(const RegisterKind& kind, int16_t id, int32_t value) {
    NoteInRegister(
        kind, id, [&](const uint8_t* entry) { return std::memcmp(entry, &value, 4) == 0; },
        [&](uint8_t* entry) { std::memcpy(entry, &value, 4); });
}

} // namespace

// --- The register file ---

DamagedListFile::DamagedListFile(int16_t kind, bool create)
    : kind_(kind), previous_(TbxCurResFile()), toolboxError_(gUtil.LastToolboxError),
      resourceError_(gResources.ResourceManagerError) {
    // The current file and both error codes were saved above, before anything is opened, so that
    // the destructor can put them back. Kind 1 is the resource file at the data file's location,
    // made on request if it cannot be opened; kind 2 is the structure's, where create has no
    // effect.
    if (kind == 1) {
        if (gDataFile.segment1Location.name[0] == 0) return;
        file_ = OpenResourceFileWithFallback(&gDataFile.segment1Location, fsRdWrPerm);
        if (file_ == -1 && create) {
            int16_t made = OpenDataResourceFile(&gDataFile.segment1Location, 0);
            if (made != -1) TbxCloseResFile(made);
            file_ = OpenResourceFileWithFallback(&gDataFile.segment1Location, fsRdWrPerm);
        }
        opened_ = file_ != -1;
    } else if (kind == 2) {
        // A level is taken even when nothing opens, and is ended with the
        // object: an unmatched level would keep the file from opening later.
        opened_ = true;
        file_ = OpenStructureResourceFile() ? StructureToolboxRef() : int16_t(-1);
    }
    if (file_ != -1) TbxUseResFile(file_);
}

// The file is closed before the previous one is made current again. The error codes are restored
// last, so the calls above cannot leave theirs behind.
DamagedListFile::~DamagedListFile() {
    if (opened_ && kind_ == 1) TbxCloseResFile(file_);
    if (opened_ && kind_ == 2) CloseStructureResourceFile();
    TbxUseResFile(previous_);
    gUtil.LastToolboxError = toolboxError_;
    gResources.ResourceManagerError = resourceError_;
}

void DamagedListFile::Update() {
    if (file_ != -1) TbxUpdateResFile(file_);
}

// --- The operations ---

void AddDamagedRecord(int16_t table, int32_t record) {
    DamagedListFile file(1, true);
    if (!file.Selected()) return;
    // For a nonzero table, register 0 also gets the value 0; later calls find it there and do not
    // add it again. This happens even when the record is too high to be noted itself.
    if (table != 0) NoteValue(kRecordKind, 0, 0);
    if (record >= kLastNotedRecord) return;
    NoteValue(kRecordKind, table, record);
}

void AddDamagedIndex(int32_t index) {
    DamagedListFile file(1, true);
    if (!file.Selected()) return;
    NoteValue(kIndexKind, 1, index);
}

// All reports go into the one register with id 1. Type and id alone identify an entry, so when the
// same resource is reported again the extra value and text of the first report are kept.
void RecordMaintenanceEvent(FourCharCode type, int16_t id, int32_t extra, const uint8_t* text) {
    DamagedListFile file(2, false);
    if (!file.Selected()) return;
    const int32_t wideId = id;
    NoteInRegister(
        kStructureKind, 1,
        [&](const uint8_t* entry) {
            // The same resource: its type and its id.
            return std::memcmp(entry, &type, 4) == 0 && std::memcmp(entry + 8, &wideId, 4) == 0;
        },
        [&](uint8_t* entry) {
            // The type is at 0, the extra value at 4, the id widened to 4 bytes at 8 and the text
            // from 12. The entry must have room for the whole text: 20 characters fill it up to
            // byte 32.
            std::memcpy(entry, &type, 4);
            std::memcpy(entry + 4, &extra, 4);
            std::memcpy(entry + 8, &wideId, 4);
            // The text's length byte and characters; the rest stays zero.
            if (text) std::memcpy(entry + 12, text, size_t(text[0]) + 1);
        });
}

void StampMaintenanceDate(int16_t kind) {
    if (kind < 1 || kind > 11) return;
    // Kinds 1 and 2 are kept with the structure, 3 to 11 with the data file.
    DamagedListFile file(kind <= 2 ? 2 : 1, true);
    if (!file.Selected()) return;
    if (Handle old = TbxGet1Resource(kMaintenanceDate, kind)) {
        TbxRmveResource(old);
        TbxDisposeHandle(old);
        file.Update();
    }
    uint32_t seconds = 0;
    TbxReadDateTime(&seconds);
    DateTimeRec today{};
    TbxSecs2Date(seconds, &today);
    Handle h = TbxNewHandle(6);
    if (!h) return;
    uint8_t* d = TbxDeref(h);
    const int16_t date[3] = {today.year, today.month, today.day};
    // The date is written big-endian by hand, without the conversion the registers use: month 12
    // becomes 00 0C.
    for (int i = 0; i < 3; ++i) {
        d[2 * i] = uint8_t(uint16_t(date[i]) >> 8);
        d[2 * i + 1] = uint8_t(date[i]);
    }
    static const uint8_t kNoName[1] = {0};
    TbxAddResource(h, kMaintenanceDate, kind, kNoName);
    if (TbxResError() != noErr) {
        TbxDisposeHandle(h);
        return;
    }
    TbxChangedResource(h);
    TbxWriteResource(h);
    file.Update();
}

// An empty string still adds a line end, giving a blank line; a null pointer adds nothing.
void AppendReportLine(GrowableBuffer* report, const uint8_t* string) {
    if (!report || !string) return;
    const int32_t n = std::min<int32_t>(string[0], kReportLineLimit);
    AppendToBuffer(report, string + 1, n);
    static const uint8_t kLineEnd[2] = {13, 10};
    AppendToBuffer(report, kLineEnd, 2);
}

// Takes bytes in file order and converts a copy, so the caller's data stays as it is.
bool IsRegisterSound(const uint8_t* data, int32_t size, FourCharCode type) {
    if (!data || size < kRegisterHeaderSize) return false;
    std::vector<uint8_t> r(data, data + size);
    FlipResourceByteOrderOfType(1, type, size, r.data());
    return SoundHost(r, type);
}

// False means no file, no register or one that fails its checks, with entries empty and count 0.
// The count can exceed the entries returned: a record register with 53 counted reports gives 53
// and 50 entries. For the structure register only the first 4 bytes of each entry, the type, are
// returned.
bool ReadDamageRegister(FourCharCode type, int16_t id, std::vector<int32_t>* entries, int32_t* count) {
    entries->clear();
    *count = 0;
    DamagedListFile file(type == kStructureRegister ? 2 : 1, false);
    if (!file.Selected()) return false;
    Handle h = TbxGet1Resource(type, id);
    if (!h) return false;
    std::vector<uint8_t> r = HostCopy(h, type);
    if (!SoundHost(r, type)) return false;
    const int32_t entrySize = type == kStructureRegister ? kStructureEntrySize : 4;
    const int32_t capacity =
        std::clamp(Long(r, kCapacityField), 0, (int32_t(r.size()) - kRegisterHeaderSize) / entrySize);
    *count = Long(r, kCountField);
    for (int32_t i = 0; i < std::min(*count, capacity); ++i)
        entries->push_back(Long(r, kRegisterHeaderSize + entrySize * i));
    return true;
}

// The companion file of the old location is deleted before the location is replaced, since its
// name is derived from it. A null path leaves an empty name, with which a DamagedListFile of kind
// 1 opens nothing.
void UseDamageRegisterFileForTests(const char* dataFilePath) {
    FSSpec next{};
    if (dataFilePath) FileSpecFromPath(dataFilePath, &next);
    if (gDataFile.segment1Location.name[0]) {
        FSSpec companion = gDataFile.segment1Location;
        if (ReplaceFileExtension(companion.name, "QZR")) std::remove(TbxFSpPath(&companion).c_str());
    }
    gDataFile.segment1Location = next;
}
