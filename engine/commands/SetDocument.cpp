/*
 * Converts a set document between its bytes and its values. A reader decodes the header first,
 * because its bit count decides how much bitmap to fetch and pass on; writing produces everything
 * in one go. No state is kept between calls.
 */
#include "engine/commands/SetDocument.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t BigEndian32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

void PutBigEndian32(int32_t v, std::vector<uint8_t>* out) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(uint32_t(v) >> shift));
}

} // namespace

bool DecodeSetDocumentHeader(const uint8_t* bytes, int32_t size, SetDocumentHeader* header) {
    if (!bytes || size < kSetDocumentHeader) return false;
    header->remembered = BigEndian32(bytes);
    header->bits = BigEndian32(bytes + 4);
    return header->bits >= 0;
}

bool ReadSetDocumentBits(const uint8_t* source, int32_t available, int32_t n, int32_t c, uint8_t* bitmap,
                         int32_t bitmapBytes) {
    if (n < 0 || c < 0) return false;
    int32_t m = std::min(n, c);
    int32_t bytes = m / 8 + 2;
    if (available < bytes || bitmapBytes < bytes) return false;
    std::memcpy(bitmap, source, size_t(bytes));
    // The copied bytes can carry bits past the last record. For m = 10, three bytes hold bits 0 to
    // 23, and clearing 10 to 41, as far as the bitmap reaches, removes them.
    for (int32_t bit = m; bit < m + 32 && (bit >> 3) < bitmapBytes; ++bit)
        bitmap[bit >> 3] = uint8_t(bitmap[bit >> 3] & ~(1 << (bit & 7)));
    return true;
}

void EncodeSetDocument(int32_t remembered, int32_t n, const uint8_t* bitmap, std::vector<uint8_t>* out) {
    out->clear();
    PutBigEndian32(remembered, out);
    PutBigEndian32(n, out);
    out->insert(out->end(), bitmap, bitmap + SetDocumentBitmapBytes(n));
}
