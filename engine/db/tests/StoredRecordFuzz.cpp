// Fuzz targets of the stored record readers. Built into the unit tests
// (driven there by deterministic mutations of records written in the stored
// layout) and, with QZ_FUZZ and clang, as a libFuzzer program of its own.
//
// Beyond not crashing: a refusal answers -10502 (or -108), leaves no buffer
// and puts the record on the damaged list; an accepted record's every field,
// subrecords included, reads through GetFieldValue in its stored type and in
// the definition's; the stored size a read tells on the way is the one
// worked out from its buffer, and a number read where it lies in an image
// is the typed read's; every stored real of an accepted record read from
// its bits (the unpacking's quick way) is the full conversion's double;
// no handle outlives the target.
#include "engine/core/Errors.h"
#include "engine/db/tests/StoredRecordFuzz.h"

#include "engine/db/DataFile.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RecordIterator.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/cache/FieldLayout.h"
#include "engine/db/TableLookups.h"
#include "engine/core/Values.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int16_t kFuzzTable = 1;
constexpr int32_t kFuzzRecord = 7;
constexpr int32_t kRecordOffset = 1024;

Handle NewDefinition(const std::vector<uint8_t>& types) {
    int16_t count = int16_t(types.size());
    Handle h = TbxNewHandleClear(kFieldDescriptorOffset + kFieldDescriptorSize * count);
    std::memcpy(TbxDeref(h), &count, 2);
    int32_t offset = 0;
    for (int16_t f = 1; f <= count; ++f) {
        uint8_t* d = FieldDescriptorOf(h, f);
        d[0] = 1;
        d[1] = uint8_t('a' + f);
        d[kFieldType] = types[size_t(f - 1)];
        std::memcpy(d + kFieldDataOffset, &offset, 4);
        static const int widths[32] = {2, 10, 0, 0, 6, 0, 2, 8, 2, 4, 0, 4};
        offset += types[size_t(f - 1)] == kFieldEightByte ? 8 : types[size_t(f - 1)] < 12 ? widths[types[size_t(f - 1)]] : 0;
    }
    int16_t size = int16_t(offset);
    std::memcpy(TbxDeref(h) + kDefinitionDataSize, &size, 2);
    return h;
}

void Link(Handle definition, int16_t field, Handle subtable) {
    std::memcpy(FieldDescriptorOf(definition, field) + kFieldSubtable, &subtable, 4);
}

// The definitions, made on first use (the table's last).
std::vector<Handle> gDefinitions;

Handle Definition() {
    if (gDefinitions.empty()) {
        Handle inner = NewDefinition({kFieldAlpha});
        Handle middle = NewDefinition({kFieldAlpha, kFieldSubtableType});
        Link(middle, 2, inner);
        Handle table = NewDefinition({kFieldAlpha, kFieldReal, kFieldText, kFieldPicture, kFieldDate, kFieldBoolean,
                               kFieldSubtableType, kFieldInteger, kFieldLong, kFieldTime, kFieldEightByte, kFieldBlob});
        Link(table, 7, middle);
        int16_t number = kFuzzTable;
        std::memcpy(TbxDeref(table) + kDefinitionTableNumber, &number, 2);
        gDefinitions = {inner, middle, table};
    }
    return gDefinitions.back();
}

// A stored real read from its bits, as the unpacking reads it, is the full
// conversion's double bit for bit, in every rounding direction (the quick
// way is taken only where the conversion is exact).
void CheckStoredReal(const uint8_t* p) {
    const int saved = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
        std::fesetround(mode);
        double full = 0;
        MacExtendedToDouble(p, &full);
        const double quick = fieldlayout::StoredReal(p);
        FuzzCheck(std::memcmp(&full, &quick, 8) == 0, "a stored real read from its bits is the full conversion's");
    }
    std::fesetround(saved);
}

// Reads every field of an accepted buffer, and of its subrecords.
void ReadEveryField(Handle definition, Handle buffer, int depth) {
    FuzzCheck(depth <= kMaximumSubtableNesting + 1, "subrecords nest no deeper than the structure allows");
    const RecordBuffer* header = TbxDerefAs<RecordBuffer>(buffer);
    int16_t count = header->fieldCount;
    for (int16_t f = 1; f <= count; ++f) {
        const RecordBuffer* h = TbxDerefAs<RecordBuffer>(buffer);
        const FieldSlot& slot = TbxDerefAs<FieldSlot>(h->fieldSlots)[f - 1];
        if (slot.storedType == kFieldReal && slot.offset >= 0 && slot.offset + 10 <= h->dataSize)
            CheckStoredReal(TbxDeref(buffer) + kRecordBufferHeaderSize + slot.offset);
    }
    for (int16_t f = 0; f <= count + 1; ++f) {
        TypedValue value;
        GetFieldValue(kStoredTypes, buffer, f, &value);
        if (definition) GetFieldValue(definition, buffer, f, &value);
    }
    for (int16_t f = 1; f <= count; ++f) {
        const FieldSlot& slot = TbxDerefAs<FieldSlot>(TbxDerefAs<RecordBuffer>(buffer)->fieldSlots)[f - 1];
        if (slot.storedType != kFieldSubtableType) continue;
        Handle sub = SubtableOfField(definition, f);
        Handle head = TbxDerefAs<Handle>(TbxDerefAs<RecordBuffer>(buffer)->separateHandles)[f - 1];
        for (Handle h = head; h; h = TbxDerefAs<RecordBuffer>(h)->nextSubrecord) ReadEveryField(sub, h, depth + 1);
    }
}

void CheckRefusal(OSErr err, Handle buffer) {
    FuzzCheck(err == kDamagedRecordErr || err == memFullErr, "a refusal answers -10502 or -108");
    FuzzCheck(buffer == 0, "a refused record leaves no buffer");
    if (err == kDamagedRecordErr) {
        std::vector<int32_t> noted;
        int32_t reports = 0;
        bool listed = ReadDamageRegister(MakeFourCharCode("RegR"), kFuzzTable, &noted, &reports) &&
                      std::find(noted.begin(), noted.end(), kFuzzRecord) != noted.end();
        FuzzCheck(listed, "a damaged record is in its table's register");
    }
}

// --- The data file of the stored record target ---

struct FuzzDataFile {
    std::string path;
    int16_t ref = 0;
};
FuzzDataFile gFile;

bool OpenFuzzDataFile() {
    if (gFile.ref) return true;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qz-record-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    close(fd);
    gFile.path = name.data();
    return TbxFSOpenPath(gFile.path.c_str(), &gFile.ref) == noErr;
}

// Segment 1 holds 1024 zero bytes and the record; it is the data file's only
// segment, laid out to its end.
// The data file whose ".QZR" receives the damage registers while fuzzing
// (made again, empty, before each input).
std::string DamageRegisterPath() {
    return (std::filesystem::temp_directory_path() / ("qz_damage_fuzz_" + std::to_string(getpid()) + ".QZD")).string();
}

bool InstallSegment(const uint8_t* record, size_t size) {
    if (!OpenFuzzDataFile()) return false;
    std::vector<uint8_t> file(kRecordOffset, 0);
    file.insert(file.end(), record, record + size);
    int32_t length = int32_t(file.size());
    if (TbxSetEOF(gFile.ref, 0) != noErr || TbxSetFPos(gFile.ref, fsFromStart, 0) != noErr) return false;
    if (TbxFSWrite(gFile.ref, &length, file.data()) != noErr) return false;
    ResetDataFileState();
    DataSegment entry{};
    entry.allocatedEnd = int32_t(file.size());
    entry.unit = 128;
    entry.unitShift = 7;
    SegmentState runtime;
    runtime.fileRef = gFile.ref;
    runtime.open = 1;
    return AppendSegmentEntry(entry, runtime);
}

} // namespace

uintptr_t StreamFuzzDefinition() {
    return Definition();
}

// The conversions to text read their words from the engine's resources,
// which stay loaded: they are loaded before any handle is counted.
static void LoadConversionTexts() {
    uint8_t text[256];
    BooleanToText(1, text);
    DateRecord date{1, 1, 2000, 0};
    DateToText(&date, text, 0);
    SecondsToTimeText(3600, text, 0);
    RealToPlainText(1.5, text);
    // A refused record is reported; while fuzzing the reports show no
    // dialog (the code is still recorded), so they hold nothing either.
    gErrors.ErrorMessagesOn = 0;
    // The damage texts a report reads stay loaded too: one report first.
    ReportRecordError(0, -10502, kFuzzTable, 0);
    LastError = 0;
}

// The stored size a read tells on the way is the one worked out from the
// buffer it made.
void CheckToldSize(Handle definition, Handle buffer, int32_t storedSize) {
    if (definition && storedSize >= 0)
        FuzzCheck(storedSize == ComputeStoredRecordSize(definition, buffer, kFuzzTable, 0),
                  "the size told on the way is the buffer's stored size");
}

// A number read where it lies in an image is what the typed read of the
// image gives, bit for bit, whenever the in-place read takes it.
void CheckNumbersInPlace(Handle image) {
    struct NumberField {
        int16_t field;
        uint8_t type;
    };
    static const NumberField kNumbers[] = {{2, kFieldReal}, {8, kFieldInteger}, {9, kFieldLong}, {10, kFieldTime}};
    const int32_t size = TbxGetHandleSize(image);
    for (const NumberField& n : kNumbers) {
        double inPlace = 0;
        if (!GetImageFieldNumber(TbxDeref(image), size, n.field, n.type, &inPlace)) continue;
        TypedValue value{};
        FuzzCheck(GetImageFieldValue(TbxDeref(image), size, n.field, n.type, &value) && value.type == n.type,
                  "a number read in place is one the typed read gives");
        double typed;
        if (n.type == kFieldReal) {
            std::memcpy(&typed, value.payload, 8);
        } else if (n.type == kFieldInteger) {
            int16_t x;
            std::memcpy(&x, value.payload, 2);
            typed = x;
        } else {
            int32_t x;
            std::memcpy(&x, value.payload, 4);
            typed = x;
        }
        FuzzCheck(std::memcmp(&inPlace, &typed, 8) == 0, "the number read in place is the typed read's, bit for bit");
    }
}

int FuzzRecordFromStream(const uint8_t* data, size_t size) {
    LoadConversionTexts();
    if (size < 1) return 0;
    Handle definition = (data[0] & 1) ? Definition() : 0;
    int32_t handlesBefore = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data + 1, size - 1);
    if (!input.handle) return 0;
    RecordStream stream{input.handle, int32_t(size - 1), 0};
    int accepted = 0;
    UseDamageRegisterFileForTests(DamageRegisterPath().c_str());
    while (stream.position < stream.length) {
        int32_t handles = TbxLiveHandleCount();
        int32_t start = stream.position;
        Handle buffer = 0;
        int32_t storedSize = -1;
        OSErr err = ReadRecordFromStreamSized(definition, &buffer, kFuzzRecord, kFuzzTable, 0, &stream, &storedSize);
        if (err != noErr) {
            CheckRefusal(err, buffer);
            FuzzCheck(TbxLiveHandleCount() == handles, "a refused record holds no handle");
            break;
        }
        FuzzCheck(buffer != 0 && stream.position > start, "an accepted record moves the stream on");
        CheckToldSize(definition, buffer, storedSize);
        ++accepted;
        ReadEveryField(definition, buffer, 0);
        FreeRecordBuffer(definition, buffer);
        FuzzCheck(TbxLiveHandleCount() == handles, "freeing a record releases its handles");
    }
    DisposeFuzzInput(&input);
    FuzzCheck(TbxLiveHandleCount() == handlesBefore, "no handle outlives the target");
    return accepted > 0;
}

int FuzzStoredRecord(const uint8_t* data, size_t size) {
    LoadConversionTexts();
    if (size < 4) return 0;
    int32_t length;
    std::memcpy(&length, data, 4);
    if (!InstallSegment(data + 4, size - 4)) return 0;
    int32_t handlesBefore = TbxLiveHandleCount();
    UseDamageRegisterFileForTests(DamageRegisterPath().c_str());
    uint8_t notCached = 0;
    Handle image = ReadStoredRecord(Definition(), kFuzzRecord, kFuzzTable, kRecordOffset, &length, &notCached);
    if (!image) {
        CheckRefusal(gUtil.LastToolboxError, 0);
        FuzzCheck(TbxLiveHandleCount() == handlesBefore, "a refused record holds no handle");
        return 0;
    }
    FuzzCheck(length >= 0 && length <= int32_t(size) - 4 - kStoredRecordHeaderSize, "the data length lies in the file");
    FuzzCheck(TbxGetHandleSize(image) == length + kCachedRecordPrefix, "the image is the data behind its prefix");
    CheckNumbersInPlace(image);
    RecordStream stream{image, length + kCachedRecordPrefix, kCachedRecordPrefix};
    Handle buffer = 0;
    int32_t storedSize = -1;
    OSErr err = ReadRecordFromStreamSized(Definition(), &buffer, kFuzzRecord, kFuzzTable, 0, &stream, &storedSize);
    if (err == noErr) {
        CheckToldSize(Definition(), buffer, storedSize);
        ReadEveryField(Definition(), buffer, 0);
        FreeRecordBuffer(Definition(), buffer);
    } else {
        CheckRefusal(err, buffer);
    }
    if (notCached) TbxDisposeHandle(image);
    else RemoveCachedRecord(kFuzzRecord, kFuzzTable);
    FuzzCheck(TbxLiveHandleCount() == handlesBefore, "no handle outlives the target");
    return err == noErr;
}

int FuzzFlipRecordByteOrder(const uint8_t* data, size_t size) {
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    int32_t left = FlipRecordByteOrder(TbxDeref(input.handle), int32_t(size), 0);
    FuzzCheck(left >= 0 && left <= int32_t(size), "the bytes left lie in the record");
    DisposeFuzzInput(&input);
    return left == 0;
}

void EndStoredRecordFuzz() {
    UseDamageRegisterFileForTests(nullptr);
    ResetDataFileState();
    if (gFile.ref) TbxFSClose(gFile.ref);
    if (!gFile.path.empty()) unlink(gFile.path.c_str());
    gFile = FuzzDataFile{};
    for (Handle h : gDefinitions) TbxDisposeHandle(h);
    gDefinitions.clear();
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The byte-swap description of the stored record header comes from the
    // engine's resource file.
    static bool ready = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE) >= 1 && LoadByteSwapDescriptions("") == noErr;
    if (!ready || size < 1) return 0;
    // The first byte chooses the target.
    switch (data[0] % 3) {
    case 0:
        FuzzRecordFromStream(data + 1, size - 1);
        break;
    case 1:
        FuzzStoredRecord(data + 1, size - 1);
        break;
    default:
        FuzzFlipRecordByteOrder(data + 1, size - 1);
        break;
    }
    return 0;
}
#endif
