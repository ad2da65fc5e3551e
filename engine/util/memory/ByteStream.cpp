/*
 * Builds the typed archive transfers on the ReadBytes and WriteBytes of a concrete stream. The
 * header comes first, because its flag byte sets swap, and each later 16- or 32-bit value consults
 * swap on its way through. Strings and rectangles are composed from these smaller transfers.
 */
#include "engine/util/memory/ByteStream.h"

#include "engine/util/memory/PersistentObject.h"

// The default object transfers move no bytes and report success.
int32_t PersistentObject::ReadData(ByteStream&, int32_t) { return 0; }
int32_t PersistentObject::WriteData(ByteStream&) { return 0; }

namespace {

uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

} // namespace

int32_t ByteStream::WriteHeader() {
    // Clearing swap first makes both the flag byte and the version that follows use this engine's
    // order.
    swap = 0;
    uint8_t zero = 0;
    int32_t status = WriteBytes(&swap, 1);
    if (status != 0) return status;
    status = WriteBytes(&zero, 1);
    if (status != 0) return status;
    return WriteShort(&version);
}

int32_t ByteStream::ReadHeader() {
    uint8_t reserved;
    // The flag lands directly in swap, so it already governs the ReadShort of the version below.
    int32_t status = ReadBytes(&swap, 1);
    if (status != 0) return status;
    status = ReadBytes(&reserved, 1);
    if (status != 0) return status;
    return ReadShort(&version);
}

int32_t ByteStream::EndRead() { return 0; }
int32_t ByteStream::EndWrite() { return 0; }

int32_t ByteStream::WriteShort(const int16_t* value) {
    // Swapping a copy leaves the caller's variable untouched.
    uint16_t copy = uint16_t(*value);
    if (swap) copy = Swap16(copy);
    return WriteBytes(&copy, 2);
}

int32_t ByteStream::WriteLong(const int32_t* value) {
    uint32_t copy = uint32_t(*value);
    if (swap) copy = Swap32(copy);
    return WriteBytes(&copy, 4);
}

int32_t ByteStream::WriteRect(const Rect* rect) {
    WriteShort(&rect->top);
    WriteShort(&rect->left);
    WriteShort(&rect->bottom);
    return WriteShort(&rect->right);
}

int32_t ByteStream::ReadShort(int16_t* value) {
    int32_t status = ReadBytes(value, 2);
    if (swap) *value = int16_t(Swap16(uint16_t(*value)));
    return status;
}

int32_t ByteStream::ReadLong(int32_t* value) {
    int32_t status = ReadBytes(value, 4);
    if (swap) *value = int32_t(Swap32(uint32_t(*value)));
    return status;
}

int32_t ByteStream::ReadRect(Rect* rect) {
    ReadShort(&rect->top);
    ReadShort(&rect->left);
    ReadShort(&rect->bottom);
    return ReadShort(&rect->right);
}

int32_t ByteStream::WritePString(const uint8_t* string) {
    // The length byte is widened to 16 bits, the form ReadPString expects.
    int16_t length = string[0];
    WriteShort(&length);
    return WriteBytes(string + 1, length);
}

int32_t ByteStream::ReadPString(uint8_t* destination, int16_t largest) {
    int16_t stored = 0;
    int32_t status = ReadShort(&stored);
    if (status != 0) return status;
    if (stored < 0) return error = paramErr;
    if (largest > 255) largest = 255;
    if (largest < 0) largest = 0;
    // A stored length of 600 with largest 255 keeps 255 characters and leaves 345 to skip, read as
    // 256 and then 89. Consuming them puts position at the next item in the archive.
    int16_t kept = stored <= largest ? stored : largest;
    status = ReadBytes(destination + 1, kept);
    destination[0] = uint8_t(kept);
    if (status != 0 || stored == kept) return status;
    uint8_t skipped[256];
    int32_t rest = stored - kept;
    while (rest > 0 && status == 0) {
        int32_t n = rest < 256 ? rest : 256;
        status = ReadBytes(skipped, n);
        rest -= n;
    }
    return status;
}
