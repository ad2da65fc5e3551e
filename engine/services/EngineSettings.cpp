/*
 * Turns two stored records, most significant byte first, into host-order copies that live for the
 * whole run, and fills unset fields with defaults. LoadEngineSettings drives the sequence: fetch
 * each record's stored bytes, convert and default them, settle three memory values against the
 * customisation record, then size the toolbox memory. The customisation record must be in place
 * before the memory values are settled, because their fallbacks come from its words at 82, 84 and
 * 86. The accessors can be called before loading, since the static records build themselves on
 * first use.
 */
#include "engine/services/EngineSettings.h"

#include "engine/core/Errors.h"
#include "engine/core/Scheduler.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Profile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ResType kCustomType = 0x43555354;        // 'CUST'
constexpr ResType kInternationalType = 0x494E5434; // 'INT4'
constexpr ResType kMemoryType = 0x6D656D21;        // 'mem!'
constexpr int32_t kInternationalSize = 34;

// Room beyond the 92 bytes read: zeros for fields later versions add.
constexpr int32_t kCustomSettingsRoom = 128;

std::vector<uint8_t>& Custom() {
    static std::vector<uint8_t> record(kCustomSettingsRoom, 0);
    return record;
}

// Needs at least five values. The first and fourth rules replace only negatives, the others zero
// as well, so 0, 0, 0, 0, 0 becomes 0, 12, 9, 0, 9.
void Normalize(std::vector<int16_t>& values) {
    struct Rule {
        int16_t below, becomes;
    };
    static constexpr Rule kRules[5] = {{0, 1}, {1, 12}, {1, 9}, {0, 4}, {1, 9}};
    for (size_t i = 0; i < 5; ++i)
        if (values[i] < kRules[i].below) values[i] = kRules[i].becomes;
}

// Before the record is loaded it reads as empty: the defaults.
std::vector<int16_t>& International() {
    static std::vector<int16_t> values = [] {
        std::vector<int16_t> empty(kInternationalSize / 2, 0);
        Normalize(empty);
        return empty;
    }();
    return values;
}

uint16_t Big16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Big32(const uint8_t* p) { return uint32_t(Big16(p)) << 16 | Big16(p + 2); }

// Copying bytes keeps a long at an unaligned offset legal. The offset is not checked: offset plus
// the value's size must stay within the record, which holds at least 128 bytes.
template <class T> T At(const std::vector<uint8_t>& record, int offset) {
    T v;
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}
template <class T> void Put(std::vector<uint8_t>& record, int offset, T v) {
    std::memcpy(record.data() + offset, &v, sizeof v);
}

// Zero becomes the default.
void Default16(std::vector<uint8_t>& record, int offset, int16_t value) {
    if (At<int16_t>(record, offset) == 0) Put<int16_t>(record, offset, value);
}

// A resource's bytes as its file stores them (most significant byte first),
// empty when it is missing. A file with a byte-order routine (the engine's
// own files have one) hands its resources out in host order: the copy is
// turned back, so that the record is converted once whichever file holds it.
std::vector<uint8_t> StoredResourceBytes(ResType type, int16_t id) {
    Handle h = TbxGetResource(type, id);
    if (!h) return {};
    TbxLoadResource(h);
    const uint8_t* p = TbxDeref(h);
    if (!p) return {};
    // The conversion below works on this copy, so the loaded resource keeps the order its other
    // readers expect.
    std::vector<uint8_t> bytes(p, p + TbxGetHandleSize(h));
    if (ResourceFlipProc flip = TbxGetResFileFlipProc(TbxHomeResFile(h)); flip && !bytes.empty())
        flip(0, type, int32_t(bytes.size()), bytes.data());
    return bytes;
}

int32_t gCacheAreaSetting = kDefaultCacheAreaSize;

} // namespace

int32_t CacheAreaSetting() { return gCacheAreaSetting; }
void SetCacheAreaSetting(int32_t bytes) { gCacheAreaSetting = bytes; }

uint8_t* CustomSettings() { return Custom().data(); }

int16_t ReadCustomWord(int offset) {
    int16_t value;
    std::memcpy(&value, CustomSettings() + offset, 2);
    return value;
}

// Rebuilds the record from zeros, so nothing of an earlier one survives. A stored image longer
// than the room enlarges it, which can move the bytes and invalidate a pointer taken earlier from
// CustomSettings. A null image is fine with size 0, as no byte is then read.
void SetCustomSettings(const uint8_t* stored, int32_t size) {
    std::vector<uint8_t>& record = Custom();
    record.assign(size_t(std::max(size, kCustomSettingsRoom)), 0);
    int32_t at = 0;
    while (at + 1 < size) {
        // Only the longs at 40 and 44 are turned as four bytes. An image that ends inside one, say
        // at 42 bytes, has its remaining pair converted as a word.
        if (at >= 40 && at < 48 && at + 3 < size) {
            Put<uint32_t>(record, at, Big32(stored + at));
            at += 4;
        } else {
            Put<uint16_t>(record, at, Big16(stored + at));
            at += 2;
        }
    }
    // An odd last byte has no partner to swap with and is kept as it is.
    if (at < size) record[size_t(at)] = stored[at];
    Default16(record, 82, 64);
    Default16(record, 84, 2);
    Default16(record, 86, 768);
}

void ApplyMemorySettingRules() {
    std::vector<uint8_t>& record = Custom();
    if (At<int32_t>(record, 40) == 0) Put<int32_t>(record, 40, 50000);
    if (At<int32_t>(record, 44) < 300000) Put<int32_t>(record, 44, 300000);
}

const std::vector<int16_t>& InternationalValues() { return International(); }

// An odd last byte is dropped: 37 bytes give 18 values. Shorter images are padded to 17, which
// guarantees the five that Normalize touches.
void SetInternationalValues(const uint8_t* stored, int32_t size) {
    std::vector<int16_t>& values = International();
    values.assign(size_t(std::max(size, kInternationalSize) / 2), 0);
    for (int32_t i = 0; 2 * i + 1 < size; ++i) values[size_t(i)] = int16_t(Big16(stored + 2 * i));
    Normalize(values);
}

// A stored non-zero value wins over the one passed in. Only the current file is searched, so a
// value further down the chain does not count as present.
int32_t SettleMemorySetting(int16_t id, int32_t value, int32_t defaultValue) {
    Handle h = TbxGet1Resource(kMemoryType, id);
    if (h) TbxLoadResource(h);
    bool present = h && TbxGetHandleSize(h) >= 4;
    if (!present || Big32(TbxDeref(h)) == 0) {
        // Laid out most significant byte first whatever the host: 786432 is written as 00 0C 00
        // 00.
        const uint8_t bytes[4] = {uint8_t(uint32_t(value) >> 24), uint8_t(uint32_t(value) >> 16),
                                  uint8_t(uint32_t(value) >> 8), uint8_t(value)};
        if (h) {
            TbxSetHandleSize(h, 4);
            if (TbxMemError() == noErr) {
                // The handle is dereferenced after the resize, which may have moved its block.
                std::memcpy(TbxDeref(h), bytes, 4);
                TbxChangedResource(h);
                TbxWriteResource(h);
            }
        } else if (Handle fresh = TbxNewHandle(4)) {
            std::memcpy(TbxDeref(fresh), bytes, 4);
            TbxAddResource(fresh, kMemoryType, id, reinterpret_cast<const uint8_t*>(""));
            // Once added, the handle belongs to the resource file; it is disposed of here only
            // when adding failed.
            if (TbxResError() == noErr) TbxWriteResource(fresh);
            else TbxDisposeHandle(fresh);
        }
        // Fetched again so that the answer reflects what the file now holds, with the default left
        // for a missing or short resource.
        h = TbxGet1Resource(kMemoryType, id);
    }
    if (!h || TbxGetHandleSize(h) < 4) return defaultValue;
    return int32_t(Big32(TbxDeref(h)));
}

uint8_t PlainCodeDisplay = 0;

void LoadUserSettings() {
    PlainCodeDisplay = win32::GetPrivateProfileIntA("QZ", "PlainCode", 0, "QZ.INI") == 1 ? 1 : 0;
}

int32_t LoadEngineSettings() {
    LoadUserSettings();
    std::vector<uint8_t> custom = StoredResourceBytes(kCustomType, 0);
    SetCustomSettings(custom.data(), int32_t(custom.size()));
    std::vector<uint8_t> international = StoredResourceBytes(kInternationalType, 0);
    SetInternationalValues(international.data(), int32_t(international.size()));
    const std::vector<uint8_t>& record = Custom();
    // With an empty record, 768 KB gives 786432 and the count is 2, so the answer is 1572864 when
    // the file held no values. The count of 5 applies only when the resource cannot be read back.
    int32_t blockSize = SettleMemorySetting(0, int32_t(At<int16_t>(record, 86)) * 1024, 0xC0000);
    int32_t blockCount = SettleMemorySetting(1, At<int16_t>(record, 84), 5);
    // An unset record asks for 64 units of 16384 bytes, which is 1 MB; the 4 MB default is used
    // only when the value cannot be read.
    gCacheAreaSetting = SettleMemorySetting(-2, int32_t(At<int16_t>(record, 82)) * 16384, kDefaultCacheAreaSize);
    TbxSetMemoryPartition(blockSize, blockCount);
    ApplyMemorySettingRules();
    return blockSize * blockCount;
}

// A failed allocation leaves the field null, so a later call tries again.
void AllocateErrorDialogReserve() {
    if (!gErrors.MemoryReserve) gErrors.MemoryReserve = TbxNewHandle(kErrorDialogReserveSize);
}

void AllocateShortageReserve() {
    if (!gScheduler.memoryReserve) gScheduler.memoryReserve = TbxNewHandle(kShortageReserveSize);
}
