/*
 * Packs the explorer window's place and page, and tab lists, into big-endian bytes and unpacks
 * them again. The byte converters touch only the buffers they are given; loading and saving wrap
 * the geometry pair in a resource handle whose id comes from the current user. Loading always
 * yields a page from 1 to 4, falling back to defaults when nothing usable is stored.
 */
#include "engine/tools/debugger/ExplorerGeometry.h"

#include "engine/db/Users.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

// The bytes FF FE give -2: the sign returns with the last cast, so places left of or above the
// screen's origin survive.
int16_t Word(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

void PutWord(uint8_t* p, int16_t value) {
    p[0] = uint8_t(uint16_t(value) >> 8);
    p[1] = uint8_t(value);
}

} // namespace

bool ReadExplorerGeometry(const uint8_t* data, int32_t length, ExplorerGeometry* out) {
    if (!data || length < kExplorerGeometrySize) return false;
    out->rect = Rect{Word(data), Word(data + 2), Word(data + 4), Word(data + 6)};
    out->page = Word(data + 8);
    return true;
}

void WriteExplorerGeometry(const ExplorerGeometry& geometry, uint8_t out[kExplorerGeometrySize]) {
    PutWord(out, geometry.rect.top);
    PutWord(out + 2, geometry.rect.left);
    PutWord(out + 4, geometry.rect.bottom);
    PutWord(out + 6, geometry.rect.right);
    PutWord(out + 8, geometry.page);
}

// User 5 gives -5; zero or a negative number gives -1, the id user 1 also has.
int16_t ExplorerGeometryId() { return CurrentUser > 0 ? int16_t(-CurrentUser) : int16_t(-1); }

ExplorerGeometry LoadExplorerGeometry() {
    ExplorerGeometry geometry;
    Handle stored = 0;
    if (LoadResourceCopy(kExplorerGeometryResource, ExplorerGeometryId(), &stored, 0) == 0 && stored) {
        // The result can be ignored: a short record leaves the default rectangle and page 0, which
        // the range check turns into 1.
        ReadExplorerGeometry(reinterpret_cast<const uint8_t*>(TbxDeref(stored)), TbxGetHandleSize(stored), &geometry);
        TbxDisposeHandle(stored);
    }
    // Four pages: anything else shows the first.
    if (geometry.page < 1 || geometry.page > 4) geometry.page = 1;
    return geometry;
}

bool SaveExplorerGeometry(const ExplorerGeometry& geometry) {
    Handle record = TbxNewHandle(kExplorerGeometrySize);
    if (!record) return false;
    WriteExplorerGeometry(geometry, reinterpret_cast<uint8_t*>(TbxDeref(record)));
    const bool written = WriteHandleResource(kExplorerGeometryResource, ExplorerGeometryId(), record, 0) == 0;
    TbxDisposeHandle(record);
    return written;
}

std::vector<TabEntry> ReadTabList(const uint8_t* data, int32_t length) {
    std::vector<TabEntry> entries;
    if (!data || length < 2) return entries;
    const int32_t count = Word(data);
    for (int32_t n = 0; n < count; ++n) {
        // Entry 1 starts at 2 + 66 = 68, so it is read only when the data has at least 134 bytes.
        const int32_t at = 2 + n * kTabEntrySize;
        if (at + kTabEntrySize > length) break;
        // A damaged length byte of 200 becomes 63, which keeps the label out of the reference at
        // offset 64.
        const uint8_t size = std::min<uint8_t>(data[at], 63);
        entries.push_back(
            TabEntry{std::string(reinterpret_cast<const char*>(data + at + 1), size), Word(data + at + 64)});
    }
    return entries;
}

std::vector<uint8_t> WriteTabList(const std::vector<TabEntry>& entries) {
    // Zero filling leaves the unused tail of each label as zeros.
    std::vector<uint8_t> out(2 + entries.size() * kTabEntrySize, 0);
    PutWord(out.data(), int16_t(entries.size()));
    for (size_t n = 0; n < entries.size(); ++n) {
        uint8_t* entry = out.data() + 2 + n * kTabEntrySize;
        const size_t size = std::min<size_t>(entries[n].label.size(), 63);
        entry[0] = uint8_t(size);
        std::memcpy(entry + 1, entries[n].label.data(), size);
        PutWord(entry + 64, entries[n].reference);
    }
    return out;
}
