/*
 * Turns the bytes of a resource fork into a sorted list of entries, and a list of resources back
 * into such bytes. Reading checks each offset and length against its section before following it,
 * and refuses overlapping structures and duplicate resources. Writing first sorts and measures, so
 * that a refusal leaves the caller's image as it was, then fills a zeroed buffer of the final
 * size. Both directions use the same order, by type and then by id.
 */
#include "platform/toolbox/ResourceFork.h"

#include "platform/toolbox/ResourceByteOrder.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kMapFixedSize = 28; // header copy, next map, file ref, attributes, two offsets
constexpr uint32_t kTypeEntrySize = 8;
constexpr uint32_t kRefEntrySize = 12;
constexpr uint16_t kNoName = 0xFFFF;

// A byte range [start, end) used to find overlaps.
struct Span {
    uint64_t start;
    uint64_t end;
};

// True when no two non-empty ranges share a byte.
bool Disjoint(std::vector<Span>& spans) {
    // The caller's vector is reordered in place. Ends are exclusive, so ranges that merely touch,
    // such as [28, 38) and [38, 50), pass.
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    uint64_t reached = 0;
    for (const Span& s : spans) {
        if (s.end == s.start) continue;
        if (s.start < reached) return false;
        reached = s.end;
    }
    return true;
}

// Ids compare as signed numbers, so within one type id -1 comes before id 0.
bool CanonicalLess(ResType ta, int16_t ia, ResType tb, int16_t ib) {
    return ta != tb ? ta < tb : ia < ib;
}

// The parse itself; it may leave entries read before a refusal.
OSErr ReadEntries(const uint8_t* bytes, size_t size, ForkHeader* header,
                  std::vector<ForkEntry>* entries) {
    entries->clear();
    *header = ForkHeader{};
    if (size < kHeaderSize) return mapReadErr;
    // Offsets are widened to 64 bits so that the sum of two 32-bit fields cannot wrap and slip
    // past the bounds checks below.
    const uint64_t fileSize = size;
    const uint64_t dataStart = ReadBig32(bytes);
    const uint64_t mapStart = ReadBig32(bytes + 4);
    const uint64_t dataLength = ReadBig32(bytes + 8);
    const uint64_t mapLength = ReadBig32(bytes + 12);
    if (dataStart < kHeaderSize || dataStart + dataLength > fileSize) return mapReadErr;
    if (mapStart < kHeaderSize || mapStart + mapLength > fileSize) return mapReadErr;
    // The 2 extra bytes are the type count, which is present even when the map lists no types.
    if (mapLength < kMapFixedSize + 2) return mapReadErr;
    std::vector<Span> sections{{dataStart, dataStart + dataLength},
                               {mapStart, mapStart + mapLength}};
    if (!Disjoint(sections)) return mapReadErr;

    // The reserved bytes are those of 16..255 that neither section claims.
    for (uint64_t i = kHeaderSize; i < kForkDataStart && i < fileSize; ++i) {
        bool inData = i >= dataStart && i < dataStart + dataLength;
        bool inMap = i >= mapStart && i < mapStart + mapLength;
        if (!inData && !inMap) header->reserved[i - kHeaderSize] = bytes[i];
    }

    const uint8_t* map = bytes + mapStart;
    const uint8_t* data = bytes + dataStart;
    header->fileAttributes = ReadBig16(map + 22);
    const uint64_t typeList = ReadBig16(map + 24);
    const uint64_t nameList = ReadBig16(map + 26);
    if (typeList < kMapFixedSize || typeList + 2 > mapLength) return mapReadErr;
    if (nameList < kMapFixedSize || nameList > mapLength) return mapReadErr;
    // The file holds the count less one. The cast back to 16 bits makes a stored 0xFFFF wrap to 0,
    // which is how a map without types is told from one with 65536.
    const uint64_t typeCount = uint16_t(ReadBig16(map + typeList) + 1);
    const uint64_t typesEnd = typeList + 2 + typeCount * kTypeEntrySize;
    if (typesEnd > mapLength) return mapReadErr;

    // The map's structures (fixed part, type list, reference lists) must not
    // overlap, and the names come after all of them.
    std::vector<Span> structures{{0, kMapFixedSize}, {typeList, typesEnd}};
    std::vector<ResType> types;
    for (uint64_t t = 0; t < typeCount; ++t) {
        const uint8_t* entry = map + typeList + 2 + t * kTypeEntrySize;
        uint64_t count = uint16_t(ReadBig16(entry + 4) + 1);
        // Reference list offsets count from the start of the type list, not of the map: with the
        // type list at 28, a stored 10 means byte 38 of the map.
        uint64_t refs = typeList + ReadBig16(entry + 6);
        uint64_t refsEnd = refs + count * kRefEntrySize;
        if (refsEnd > mapLength) return mapReadErr;
        structures.push_back({refs, refsEnd});
        types.push_back(ReadBig32(entry));
    }
    if (!Disjoint(structures)) return mapReadErr;
    for (const Span& s : structures)
        if (s.end != s.start && s.end > nameList) return mapReadErr;
    // Sorting this separate list brings repeated types together. A type may have only one entry in
    // the type list.
    std::sort(types.begin(), types.end());
    if (std::adjacent_find(types.begin(), types.end()) != types.end()) return mapReadErr;

    std::vector<Span> dataSpans;
    for (uint64_t t = 0; t < typeCount; ++t) {
        const uint8_t* typeEntry = map + typeList + 2 + t * kTypeEntrySize;
        ResType type = ReadBig32(typeEntry);
        uint64_t count = uint16_t(ReadBig16(typeEntry + 4) + 1);
        const uint8_t* refs = map + typeList + ReadBig16(typeEntry + 6);
        for (uint64_t r = 0; r < count; ++r) {
            const uint8_t* ref = refs + r * kRefEntrySize;
            ForkEntry e;
            e.type = type;
            e.id = int16_t(ReadBig16(ref));
            uint16_t nameOffset = ReadBig16(ref + 2);
            e.attributes = ref[4];
            uint64_t at = ReadBig24(ref + 5);
            if (nameOffset != kNoName) {
                uint64_t nameAt = nameList + nameOffset;
                // The length byte must itself lie inside the map before it is read; only then can
                // the end of the name be checked. A length of 0 is still a name, distinct from
                // having none.
                if (nameAt + 1 > mapLength) return mapReadErr;
                uint64_t length = map[nameAt];
                if (nameAt + 1 + length > mapLength) return mapReadErr;
                e.hasName = true;
                e.name.assign(reinterpret_cast<const char*>(map + nameAt + 1), length);
            }
            // Offsets here are relative to the data section, where a 4-byte length precedes the
            // resource's bytes. With the section at 256, an offset of 0 and a length of 10 give an
            // entry at file offset 260 and the span [0, 14).
            if (at + 4 > dataLength) return mapReadErr;
            uint64_t length = ReadBig32(data + at);
            if (at + 4 + length > dataLength) return mapReadErr;
            dataSpans.push_back({at, at + 4 + length});
            e.offset = uint32_t(dataStart + at + 4);
            e.size = uint32_t(length);
            entries->push_back(std::move(e));
        }
    }
    // Two references to the same stored data are refused here, because their spans overlap.
    if (!Disjoint(dataSpans)) return mapReadErr;

    // The order of the file is given up for the canonical one, which also puts equal type and id
    // pairs next to each other for the check below.
    std::stable_sort(entries->begin(), entries->end(), [](const ForkEntry& a, const ForkEntry& b) {
        return CanonicalLess(a.type, a.id, b.type, b.id);
    });
    for (size_t i = 1; i < entries->size(); ++i)
        if ((*entries)[i].type == (*entries)[i - 1].type &&
            (*entries)[i].id == (*entries)[i - 1].id)
            return mapReadErr;
    return noErr;
}

} // namespace

OSErr ReadResourceFork(const uint8_t* bytes, size_t size, ForkHeader* header,
                       std::vector<ForkEntry>* entries) {
    OSErr err = ReadEntries(bytes, size, header, entries);
    if (err != noErr) {
        // A refused image hands out nothing of what was read before the fault.
        entries->clear();
        *header = ForkHeader{};
    }
    return err;
}

OSErr WriteResourceFork(const ForkHeader& header, const std::vector<ForkSource>& resources,
                        std::vector<uint8_t>* image) {
    auto same = [](const ForkSource* a, const ForkSource* b) {
        return a->resource->type == b->resource->type && a->resource->id == b->resource->id;
    };
    std::vector<const ForkSource*> order;
    order.reserve(resources.size());
    for (const ForkSource& r : resources)
        order.push_back(&r);
    // Only pointers are sorted, so the caller's list keeps its order. The measuring and writing
    // loops both rely on equal types being adjacent.
    std::stable_sort(order.begin(), order.end(), [](const ForkSource* a, const ForkSource* b) {
        return CanonicalLess(a->resource->type, a->resource->id, b->resource->type,
                             b->resource->id);
    });

    // Sizes first, checking every offset against its field's width.
    uint64_t typeCount = 0;
    uint64_t dataLength = 0;
    uint64_t namesLength = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const ForkResource& r = *order[i]->resource;
        if (i > 0 && same(order[i - 1], order[i])) return paramErr;
        if (i == 0 || order[i - 1]->resource->type != r.type) ++typeCount;
        // What must fit in 24 bits is the offset where this resource starts, so the test comes
        // before its size is added. The last resource may run past that limit.
        if (dataLength > 0xFFFFFF) return addResFailed;
        dataLength += 4 + uint64_t(order[i]->size);
        if (r.hasName) {
            // A name may not start at 0xFFFF, since that offset means no name, and its length has
            // to fit in one byte.
            if (namesLength >= kNoName || r.name.size() > 255) return addResFailed;
            namesLength += 1 + r.name.size();
        }
    }
    const uint64_t typeList = kMapFixedSize;
    const uint64_t refsStart = typeList + 2 + typeCount * kTypeEntrySize;
    const uint64_t nameList = refsStart + order.size() * kRefEntrySize;
    const uint64_t mapLength = nameList + namesLength;
    const uint64_t mapStart = kForkDataStart + dataLength;
    // The reference lists lie before the names, so a name list offset that fits in 16 bits means
    // theirs fit too.
    if (typeCount > 65536 || nameList > 0xFFFF || mapStart + mapLength > 0xFFFFFFFFu)
        return addResFailed;
    // Rounds the file up to a multiple of 4 with zero bytes that the map length leaves out. One
    // 10-byte resource with a 5-letter name has its map at 270 and 56 bytes long, so 326 becomes
    // 328.
    const uint64_t fileLength = (mapStart + mapLength + 3) & ~uint64_t(3);

    std::vector<uint8_t>& out = *image;
    out.assign(fileLength, 0);
    uint8_t* p = out.data();
    WriteBig32(p, kForkDataStart);
    WriteBig32(p + 4, uint32_t(mapStart));
    WriteBig32(p + 8, uint32_t(dataLength));
    WriteBig32(p + 12, uint32_t(mapLength));
    std::memcpy(p + kHeaderSize, header.reserved, kForkReservedSize);

    uint8_t* map = p + mapStart;
    // The map opens with a copy of the file header, so the four header fields must be written
    // before this.
    std::memcpy(map, p, kHeaderSize);
    WriteBig16(map + 22, header.fileAttributes);
    WriteBig16(map + 24, uint16_t(typeList));
    WriteBig16(map + 26, uint16_t(nameList));
    // With no resources this stores 0xFFFF, which the reader wraps back to 0.
    WriteBig16(map + typeList, uint16_t(typeCount - 1));

    uint64_t dataAt = 0;
    uint64_t nameAt = 0;
    // Starts one entry early, because the first resource counts as a change of type and steps
    // forward before writing.
    uint8_t* typeEntry = map + typeList + 2 - kTypeEntrySize;
    for (size_t i = 0; i < order.size(); ++i) {
        const ForkResource& r = *order[i]->resource;
        const ForkSource& source = *order[i];
        if (i == 0 || order[i - 1]->resource->type != r.type) {
            typeEntry += kTypeEntrySize;
            WriteBig32(typeEntry, r.type);
            WriteBig16(typeEntry + 4, 0xFFFF); // counted up below
            WriteBig16(typeEntry + 6, uint16_t(refsStart + i * kRefEntrySize - typeList));
        }
        // The first reference wraps 0xFFFF to 0 and each later one adds 1, leaving the count less
        // one that the format wants: three references end at 2.
        WriteBig16(typeEntry + 4, uint16_t(ReadBig16(typeEntry + 4) + 1));

        uint8_t* ref = map + refsStart + i * kRefEntrySize;
        WriteBig16(ref, uint16_t(r.id));
        WriteBig16(ref + 2, r.hasName ? uint16_t(nameAt) : kNoName);
        ref[4] = r.attributes;
        WriteBig24(ref + 5, uint32_t(dataAt));
        if (r.hasName) {
            map[nameList + nameAt] = uint8_t(r.name.size());
            if (!r.name.empty())
                std::memcpy(map + nameList + nameAt + 1, r.name.data(), r.name.size());
            nameAt += 1 + r.name.size();
        }
        WriteBig32(p + kForkDataStart + dataAt, source.size);
        // An empty resource still gets its 4-byte length, but its data pointer is not used.
        if (source.size) std::memcpy(p + kForkDataStart + dataAt + 4, source.data, source.size);
        dataAt += 4 + uint64_t(source.size);
    }
    return noErr;
}
