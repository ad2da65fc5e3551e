// Stored records: reading them from the data file with their checks,
// converting records of the other byte order, and unpacking the serialized
// form into record buffers.
//
// Every size read from a record is checked against the bytes it came with
// before anything is allocated for it: a slot's inline data must lie inside
// the inline data, a length inside the bytes left, and subrecords nest no
// deeper than the structure allows. A record that breaks a rule is damaged
// (-10502): it is reported, goes on the damaged-record list, and nothing
// read from it stays allocated.
#include "engine/core/Values.h"
#include "engine/core/Errors.h"
#include "engine/db/Records.h"

#include "engine/db/Cache.h"
#include "engine/db/DataFile.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Structure.h"
#include "engine/db/TableLookups.h"
#include "engine/db/cache/BlockData.h"
#include "engine/db/cache/BufferBlocks.h"
#include "engine/db/cache/FieldLayout.h"
#include "engine/db/cache/ScanReadAhead.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ChunkStreams.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using namespace fieldlayout;

constexpr int16_t kStoredRecordDescription = 50;
constexpr int16_t kRecordImageKind = 2;
constexpr int16_t kTextKind = 8;
constexpr int16_t kLoadMessage = 22;
constexpr int32_t kFirstPieceLimit = 512;

struct StoredRecordHeader {
    uint16_t mark;
    uint16_t checksum;
    uint16_t date;
    int32_t recordAndTable;
    int32_t dataLength;
};

StoredRecordHeader ReadHeader(const uint8_t* p) {
    StoredRecordHeader h;
    std::memcpy(&h.mark, p, 2);
    std::memcpy(&h.checksum, p + 2, 2);
    std::memcpy(&h.date, p + 4, 2);
    std::memcpy(&h.recordAndTable, p + 6, 4);
    std::memcpy(&h.dataLength, p + 10, 4);
    return h;
}

void SwapWordAt(uint8_t* p) {
    std::swap(p[0], p[1]);
}
void SwapLongAt(uint8_t* p) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}


// --- Byte order ---

int32_t Flip(uint8_t* p, int32_t length, uint8_t skip, int depth) {
    if (length < 2) return length;
    if (!skip) SwapWordAt(p);
    if (Word(p) <= 0 || length < 8) return length - 2;
    SwapWordAt(p + 2);
    int32_t d = Word(p + 2);
    if (d < 0) return length - 4;
    SwapWordAt(p + 4);
    int32_t f = Word(p + 4);
    if (f < 0 || f > kMaximumStoredFields) return length - 6;
    uint8_t hasSeparate = p[6], hasSubtables = p[7];
    if (length < 8 + 4 * f) return 0;
    uint8_t* slots = p + 8;
    for (int32_t i = 0; i < f; ++i) SwapWordAt(slots + 4 * i + 2);
    if (length < 8 + 4 * f + d) return 0;
    uint8_t* data = slots + 4 * f;
    for (int32_t i = 0; i < f; ++i) {
        uint8_t type = slots[4 * i];
        int32_t offset = Word(slots + 4 * i + 2);
        int32_t width = FixedWidth(type);
        if (offset < 0 || width < 0 || offset + width > d) continue;
        uint8_t* at = data + offset;
        if (type == kFieldDate) {
            SwapWordAt(at);
            SwapWordAt(at + 2);
            SwapWordAt(at + 4);
        } else if (type == kFieldBoolean || type == kFieldInteger) {
            SwapWordAt(at);
        } else if (type == kFieldLong || type == kFieldTime) {
            SwapLongAt(at);
        }
    }
    uint8_t* q = data + d;
    int32_t left = length - (8 + 4 * f + d);
    if (hasSubtables == 1) {
        for (int32_t i = 0; i < f && left > 0; ++i) {
            if (slots[4 * i] != kFieldSubtableType) continue;
            // Each subrecord, then the list's 16-bit end.
            while (left >= 2) {
                if (depth >= kMaximumSubtableNesting) return 0;
                int32_t after = Flip(q, left, 0, depth + 1);
                bool ended = Word(q) <= 0;
                q += left - after;
                left = after;
                if (ended) break;
            }
        }
    }
    if (hasSeparate == 1) {
        for (int32_t i = 0; i < f; ++i) {
            uint8_t type = slots[4 * i];
            if (!IsSeparateType(type) || !slots[4 * i + 1]) continue;
            if (left < 4) return left;
            SwapLongAt(q);
            int32_t n = Long(q);
            q += 4;
            left -= 4;
            if (n < 0 || n > left) return left;
            if (type == kFieldPicture && n >= 10)
                for (int w = 0; w < 5; ++w) SwapWordAt(q + 2 * w);
            q += n;
            left -= n;
        }
    }
    return left;
}

// --- Unpacking ---

struct ReadState {
    Handle buffer;
    int32_t record;
    int16_t table;
};

// A buffer and its blocks are the caller's own, live handles: read through
// their cells, as the record buffer code reads them.
RecordBuffer* Header(Handle buffer) {
    return HeldBlockDataAs<RecordBuffer>(buffer);
}
FieldSlot* Slots(Handle buffer) {
    return HeldBlockDataAs<FieldSlot>(Header(buffer)->fieldSlots);
}
Handle* Separates(Handle buffer) {
    return HeldBlockDataAs<Handle>(Header(buffer)->separateHandles);
}

// Frees what was read of a record that cannot be read whole; the failure is
// reported once, by the outermost read (AbortRecordRead).
void DiscardRead(ReadState* state) {
    if (state->buffer) FreeRecordBuffer(0, state->buffer);
    state->buffer = 0;
}

// Reports the failure of a read: an out-of-memory failure as -108, any
// other with the table and record.
void AbortRecordRead(const ReadState& state, OSErr error) {
    if (error == memFullErr) ReportMemoryError(kLoadMessage, memFullErr);
    else ReportRecordError(kLoadMessage, error, state.table, state.record);
}

// The bytes of a slot's inline data, [start, end); empty for types that keep
// none. False when they do not lie inside the d bytes of inline data.
bool InlineRange(const FieldSlot& slot, const uint8_t* data, int32_t d, int32_t* start, int32_t* end) {
    *start = *end = 0;
    if (IsSeparateType(slot.storedType)) return true;
    if (slot.storedType == kFieldAlpha) {
        if (slot.offset < 0 || slot.offset + 1 > d || slot.offset + 1 + data[slot.offset] > d) return false;
        *start = slot.offset;
        *end = slot.offset + 1 + data[slot.offset];
        return true;
    }
    int32_t width = FixedWidth(slot.storedType);
    if (width < 0) return true;
    if (slot.offset < 0 || slot.offset + width > d) return false;
    *start = slot.offset;
    *end = slot.offset + width;
    return true;
}

// Every slot's inline data lies inside the inline data, and no other slot's
// overlaps a subtable field's words (they hold chain heads in memory).
bool SlotsFit(const FieldSlot* slots, int32_t f, const uint8_t* data, int32_t d) {
    for (int32_t i = 0; i < f; ++i) {
        int32_t start, end;
        if (!InlineRange(slots[i], data, d, &start, &end)) return false;
        if (slots[i].storedType != kFieldSubtableType) continue;
        for (int32_t j = 0; j < f; ++j) {
            int32_t otherStart, otherEnd;
            InlineRange(slots[j], data, d, &otherStart, &otherEnd);
            if (j != i && otherStart < end && start < otherEnd) return false;
        }
    }
    return true;
}

// *storedSize (when asked): the size ComputeStoredRecordSize gives the new
// buffer, worked out on the way for a record with nothing after its inline
// data; -1 for any other, whose size is worked out from the buffer.
OSErr ReadOne(Handle definition, Handle* out, int32_t record, int16_t table, RecordStream* stream, int depth,
              bool subrecord, int32_t* storedSize = nullptr) {
    *out = 0;
    if (storedSize) *storedSize = -1;
    int32_t left = stream->length - stream->position;
    if (left < 2) return kDamagedRecordErr;
    const uint8_t* p = HeldBlockData(stream->data) + stream->position;
    if (Word(p) <= 0) {
        if (!subrecord) return kDamagedRecordErr;
        stream->position += 2;
        return noErr;
    }
    if (left < 8) return kDamagedRecordErr;
    int32_t d = Word(p + 2);
    int32_t f = Word(p + 4);
    uint8_t hasSeparate = p[6], hasSubtables = p[7];
    if (f < 0 || f > kMaximumStoredFields || d < 0) return kDamagedRecordErr;
    if (8 + 4 * f + d > left) return kDamagedRecordErr;

    RecordBufferBlocks blocks;
    if (!TakeRecordBufferBlocks(d, f, &blocks)) return memFullErr;
    Handle buffer = blocks.buffer, slots = blocks.slots, handles = blocks.handles;
    // Nothing from here to the slot checks allocates: each block is
    // resolved once and its bytes written through the pointer (a record
    // loaded to read one field pays for these lookups on every record).
    p = HeldBlockData(stream->data) + stream->position;
    uint8_t* bufferBytes = HeldBlockData(buffer);
    FieldSlot* fieldSlots = HeldBlockDataAs<FieldSlot>(slots);
    // The copies are a few dozen bytes of unknown length, which the
    // compiler would turn into string instructions that start slower than
    // the copy itself; the header's constant size is cleared with plain
    // stores, and the separate handles by copying zeros.
    static constexpr uint8_t kNoHandles[4 * kMaximumStoredFields] = {};
    ClearFixedBytes<kRecordBufferHeaderSize>(bufferBytes);
    CopyChunkBytes(fieldSlots, p + 8, 4 * f);
    CopyChunkBytes(bufferBytes + kRecordBufferHeaderSize, p + 8 + 4 * f, d);
    CopyChunkBytes(HeldBlockData(handles), kNoHandles, 4 * f);
    RecordBuffer* header = reinterpret_cast<RecordBuffer*>(bufferBytes);
    header->fieldCount = int16_t(f);
    header->hasSeparateData = hasSeparate;
    header->hasSubtables = hasSubtables;
    header->dataSize = int16_t(d);
    header->fieldSlots = slots;
    header->separateHandles = handles;
    stream->position += 8 + 4 * f + d;

    ReadState state{buffer, record, table};
    uint8_t* inlineData = bufferBytes + kRecordBufferHeaderSize;
    // One pass over the slots checks that each one's inline data lies
    // inside the inline data, settles its flags and sums the serialized size
    // of the buffer as it stands after it (no field of it holds separate
    // data or subrecords yet). Subtable fields, whose words no other field
    // may overlap, are checked against every slot afterwards, before their
    // words are cleared.
    uint8_t separate = 0;
    bool subtableSlots = false;
    int32_t size = 8 + 4 * f;
    for (int32_t i = 0; i < f; ++i) {
        FieldSlot& slot = fieldSlots[i];
        const uint8_t type = slot.storedType;
        const int32_t offset = slot.offset;
        if (IsSeparateType(type)) {
            // The flag of a text, picture or BLOB is its data in the
            // separate section below.
            if (hasSeparate != 1) slot.separate = 0;
            separate = 1;
            continue;
        }
        if (type == kFieldAlpha) {
            if (offset < 0 || offset + 1 > d || offset + 1 + inlineData[offset] > d) {
                DiscardRead(&state);
                return kDamagedRecordErr;
            }
            // A stored record holds no separate alpha.
            slot.separate = 0;
            size += (inlineData[offset] + 2) & ~1;
            continue;
        }
        const int32_t width = FixedWidth(type);
        if (width < 0) continue;
        if (offset < 0 || offset + width > d) {
            DiscardRead(&state);
            return kDamagedRecordErr;
        }
        if (type == kFieldSubtableType) {
            subtableSlots = true;
            size += 2;
        }
        size += width;
    }
    if (subtableSlots) {
        if (!SlotsFit(fieldSlots, f, inlineData, d)) {
            DiscardRead(&state);
            return kDamagedRecordErr;
        }
        // A subtable field's inline words hold the heads of its chains in
        // memory; whatever the record carried there goes.
        for (int32_t i = 0; i < f; ++i)
            if (fieldSlots[i].storedType == kFieldSubtableType) std::memset(inlineData + fieldSlots[i].offset, 0, 8);
    }
    if (hasSubtables != 1 && hasSeparate != 1) {
        // Nothing follows the inline data: the buffer is whole.
        header->hasSeparateData = separate;
        if (storedSize) *storedSize = size;
        *out = buffer;
        return noErr;
    }

    if (hasSubtables == 1) {
        for (int16_t field = 1; field <= f; ++field) {
            if (Slots(buffer)[field - 1].storedType != kFieldSubtableType) continue;
            Separates(buffer)[field - 1] = 0;
            Handle sub = SubtableOfField(definition, field);
            Handle allTail = 0, selectedTail = 0;
            for (;;) {
                if (depth >= kMaximumSubtableNesting) {
                    DiscardRead(&state);
                    return kDamagedRecordErr;
                }
                Handle child = 0;
                OSErr err = ReadOne(sub, &child, record, table, stream, depth + 1, true);
                if (err != noErr) {
                    DiscardRead(&state);
                    return err;
                }
                if (!child) break;
                if (!sub) {
                    // The field is no longer a subtable: its subrecords go.
                    FreeRecordBuffer(0, child);
                    continue;
                }
                if (allTail) Header(allTail)->nextSubrecord = child;
                else Separates(buffer)[field - 1] = child;
                allTail = child;
                if (selectedTail) Header(selectedTail)->nextSelectedSubrecord = child;
                else std::memcpy(TbxDeref(buffer) + kRecordBufferHeaderSize + Slots(buffer)[field - 1].offset, &child, 4);
                selectedTail = child;
            }
        }
    }

    if (hasSeparate == 1) {
        for (int16_t field = 1; field <= f; ++field) {
            FieldSlot slot = Slots(buffer)[field - 1];
            if (!IsSeparateType(slot.storedType) || !slot.separate) continue;
            int32_t rest = stream->length - stream->position;
            if (rest < 4) {
                DiscardRead(&state);
                return kDamagedRecordErr;
            }
            int32_t n = Long(TbxDeref(stream->data) + stream->position);
            if (n < 0 || n > rest - 4) {
                DiscardRead(&state);
                return kDamagedRecordErr;
            }
            Handle h = slot.storedType == kFieldText ? CacheAllocate(n, kTextKind) : NewHandleChecked(n);
            if (!h) {
                DiscardRead(&state);
                return memFullErr;
            }
            std::memcpy(TbxDeref(h), TbxDeref(stream->data) + stream->position + 4, size_t(n));
            Separates(buffer)[field - 1] = h;
            stream->position += 4 + n;
        }
    }
    Header(buffer)->hasSeparateData = separate;
    *out = buffer;
    return noErr;
}

// --- Reading from the data file ---

constexpr OSErr kWrongLength = 1;

struct SegmentBounds {
    int32_t unit;
    int32_t allocatedEnd;
};

bool BoundsOf(int32_t address, SegmentBounds* bounds) {
    DataSegment* segment = SegmentEntry(SegmentOfAddress(address));
    if (!segment) return false;
    int32_t unit = segment->unit;
    int32_t end = segment->allocatedEnd;
    bounds->unit = unit > 0 ? unit : 128;
    bounds->allocatedEnd = end;
    return true;
}

int32_t RoundUp(int32_t n, int32_t unit) {
    return int32_t((int64_t(n) + unit - 1) / unit * unit);
}

// Checks the mark (converting the header of the other byte order); the
// header in host order, or -10502.
OSErr CheckMark(uint8_t* image, StoredRecordHeader* header, bool* other) {
    *header = ReadHeader(image);
    *other = header->mark != kRecordMarkNative;
    if (*other) {
        int32_t walked = 0;
        SwapStructureFromFile(kStoredRecordDescription, image, 0, &walked, kStoredRecordHeaderSize);
        *header = ReadHeader(image);
    }
    if (header->mark != kRecordMarkNative && header->mark != kRecordMarkUnchecked && header->mark != kRecordMarkOther)
        return kDamagedRecordErr;
    if (header->dataLength < 0) return kDamagedRecordErr;
    return noErr;
}

// Steps common to both reads once the whole record is in the block at
// offset 14: checksum, byte order, the 6-byte prefix, the cache.
Handle FinishRead(Handle image, const StoredRecordHeader& header, bool other, int32_t record, int16_t table,
                  int32_t address, int32_t* length, uint8_t* notCached) {
    uint8_t* data = TbxDeref(image) + kStoredRecordHeaderSize;
    int32_t n = header.dataLength;
    // A sound record at the address of another (pages moved or copied over
    // each other) passes its checksum: only the number in its header tells.
    if (header.recordAndTable != StoredRecordIdentity(record, table)) {
        CacheRelease(image);
        gUtil.LastToolboxError = kDamagedRecordErr;
        return 0;
    }
    if (header.mark != kRecordMarkUnchecked) {
        uint16_t sum = XorChecksum16(data, n);
        if (other) sum = uint16_t(sum << 8 | sum >> 8);
        if (sum != header.checksum) {
            CacheRelease(image);
            gUtil.LastToolboxError = kDamagedRecordErr;
            return 0;
        }
    }
    if (other) FlipRecordByteOrder(data, n, 0);
    uint8_t* block = TbxDeref(image);
    std::memmove(block + kCachedRecordPrefix, block + kStoredRecordHeaderSize, size_t(n));
    int16_t uses = 0;
    std::memcpy(block, &uses, 2);
    std::memcpy(block + 2, &address, 4);
    CacheUnlock(image);
    CacheResize(image, n + kCachedRecordPrefix);
    *length = n;
    *notCached = StoreRecordInCache(record, table, image) ? 0 : 1;
    gUtil.LastToolboxError = noErr;
    return image;
}

} // namespace

int32_t FlipRecordByteOrder(uint8_t* record, int32_t length, uint8_t skip) {
    return Flip(record, length, skip, 0);
}

int32_t EstimateStoredRecordSize(Handle definition) {
    int16_t fields = FieldCountIn(definition);
    int32_t size = 8 + 4 * fields;
    for (int16_t f = 1; f <= fields; ++f) {
        switch (DescriptorOf(definition, f)[kFieldType]) {
        case kFieldAlpha:
        case kFieldBoolean:
        case kFieldInteger:
            size += 2;
            break;
        case kFieldReal:
        case kFieldEightByte:
            size += 10;
            break;
        case kFieldDate:
            size += 6;
            break;
        case kFieldLong:
        case kFieldTime:
            size += 4;
            break;
        case kFieldSubtableType:
            size += 10;
            break;
        case kFieldText:
        case kFieldPicture:
        case kFieldBlob:
            size += 4;
            break;
        default:
            break;
        }
    }
    return size;
}

namespace {

// The stored size summed in 64 bits: separate data of several large fields
// passes 2^31 long before any one handle does.
int64_t StoredSizeOf(Handle definition, Handle buffer, int16_t table, int16_t mode) {
    if (!buffer) return 0;
    bool hasDefinition = definition && definition != kStoredTypes;
    if (mode == -2 && hasDefinition) {
        // The field types are read in place from the definition, looked up
        // again only after a change of a field (which may move blocks): every
        // record saved comes here.
        int16_t fields = std::min(Header(buffer)->fieldCount, FieldCountIn(definition));
        const uint8_t* types = TbxDeref(definition) + kFieldDescriptorOffset + kFieldType;
        for (int16_t f = 1; f <= fields; ++f) {
            if (types[kFieldDescriptorSize * (f - 1)] != kFieldSubtableType) continue;
            if (Slots(buffer)[f - 1].storedType == kFieldSubtableType) continue;
            TypedValue none{};
            none.type = kFieldSubtableType;
            SetFieldValue(definition, buffer, int16_t(-f), &none);
            types = TbxDeref(definition) + kFieldDescriptorOffset + kFieldType;
        }
    }
    // Nothing below allocates: the blocks stay where they are. They are the
    // buffer's own, read through their cells.
    const uint8_t* bytes = HeldBlockData(buffer);
    const RecordBuffer* header = reinterpret_cast<const RecordBuffer*>(bytes);
    int16_t fields = header->fieldCount;
    const FieldSlot* slots = fields > 0 ? HeldBlockDataAs<FieldSlot>(header->fieldSlots) : nullptr;
    const Handle* separates = fields > 0 ? HeldBlockDataAs<Handle>(header->separateHandles) : nullptr;
    const uint8_t* inlineData = bytes + kRecordBufferHeaderSize;
    int64_t size = 8 + 4 * fields;
    for (int16_t f = 1; f <= fields; ++f) {
        FieldSlot slot = slots[f - 1];
        Handle separate = separates[f - 1];
        switch (slot.storedType) {
        case kFieldAlpha: {
            int32_t length = slot.separate ? (separate ? std::max(TbxGetHandleSize(separate) - 1, 0) : 0)
                                           : inlineData[slot.offset];
            size += (length + 2) & ~1;
            break;
        }
        case kFieldText:
        case kFieldPicture:
        case kFieldBlob:
            if (separate) size += 4 + int64_t(TbxGetHandleSize(separate));
            break;
        case kFieldSubtableType: {
            size += 8 + 2;
            Handle sub = SubtableOfField(hasDefinition ? definition : 0, f);
            for (Handle h = separate; h; h = Header(h)->nextSubrecord)
                size += StoredSizeOf(sub ? sub : kStoredTypes, h, table, mode);
            break;
        }
        default:
            size += std::max(FixedWidth(slot.storedType), int32_t(0));
            break;
        }
    }
    return size;
}

} // namespace

int32_t ComputeStoredRecordSize(Handle definition, Handle buffer, int16_t table, int16_t mode) {
    // A record too large for a 32-bit size asks for nearly 2 GB, which no
    // allocation grants, so the save fails; the margin keeps the header and
    // the rounding its callers add from wrapping.
    constexpr int64_t kLargest = INT32_MAX - 1024;
    return int32_t(std::min<int64_t>(StoredSizeOf(definition, buffer, table, mode), kLargest));
}

OSErr ReadRecordFromStream(Handle definition, Handle* out, int32_t record, int16_t table, int16_t flags,
                           RecordStream* stream) {
    int32_t ignored;
    return ReadRecordFromStreamSized(definition, out, record, table, flags, stream, &ignored);
}

OSErr ReadRecordFromStreamSized(Handle definition, Handle* out, int32_t record, int16_t table, int16_t,
                                RecordStream* stream, int32_t* storedSize) {
    // The table number read in place, as TableNumberOf reads it: every
    // record loaded comes here.
    bool subtable = definition && Word(TbxDeref(definition) + kDefinitionTableNumber) == 0;
    OSErr err = ReadOne(definition, out, record, table, stream, 0, subtable, storedSize);
    if (err != noErr) AbortRecordRead(ReadState{0, record, table}, err);
    gUtil.LastToolboxError = err;
    return err;
}

OSErr ReadRecordFieldsFromStream(Handle definition, Handle* out, int32_t record, int16_t table, int16_t flags,
                                 RecordStream* stream) {
    // Every piece is copied byte-wise, so an odd position reads the same way.
    return ReadRecordFromStream(definition, out, record, table, flags, stream);
}

int32_t SizedRecordReadCount(DataAddress address, int32_t stored) {
    SegmentBounds bounds;
    if (stored <= kStoredRecordHeaderSize || !BoundsOf(address, &bounds)) return 0;
    int32_t count = RoundUp(stored, bounds.unit);
    int32_t room = bounds.allocatedEnd - OffsetOfAddress(address);
    // A length the segment cannot hold is not believed: the header says.
    if (stored > room) return 0;
    return std::min(count, room);
}

Handle FinishSizedRecordRead(Handle image, OSErr readError, int32_t record, int16_t table, DataAddress address,
                             int32_t* length, uint8_t* notCached) {
    *notCached = 0;
    const int32_t stored = *length;
    OSErr err = readError;
    StoredRecordHeader header{};
    bool other = false;
    if (err == noErr) err = CheckMark(TbxDeref(image), &header, &other);
    // The header's length is compared with the room read before any sum is
    // made of it: a damaged length near 2^31 would wrap.
    if (err == noErr && header.dataLength > stored - kStoredRecordHeaderSize) err = kWrongLength;
    if (err != noErr) {
        CacheRelease(image);
        gUtil.LastToolboxError = err;
        return 0;
    }
    return FinishRead(image, header, other, record, table, address, length, notCached);
}

Handle ReadStoredRecordSized(Handle, int32_t record, int16_t table, int32_t address, int32_t* length,
                             uint8_t* notCached) {
    *notCached = 0;
    int32_t count = SizedRecordReadCount(address, *length);
    if (!count) {
        gUtil.LastToolboxError = kWrongLength;
        return 0;
    }
    Handle image = CacheAllocate(count, kRecordImageKind);
    if (!image) {
        gUtil.LastToolboxError = memFullErr;
        return 0;
    }
    CacheLock(image);
    OSErr err = ReadAtDataAddress(TbxDeref(image), count, address, 0, 1);
    return FinishSizedRecordRead(image, err, record, table, address, length, notCached);
}

Handle ReadStoredRecordUnsized(Handle definition, int32_t record, int16_t table, int32_t address, int32_t* length,
                               uint8_t* notCached) {
    *notCached = 0;
    SegmentBounds bounds;
    if (!BoundsOf(address, &bounds)) {
        gUtil.LastToolboxError = eofErr;
        return 0;
    }
    int32_t room = bounds.allocatedEnd - OffsetOfAddress(address);
    if (room < kStoredRecordHeaderSize) {
        gUtil.LastToolboxError = kDamagedRecordErr;
        return 0;
    }
    int32_t first = definition ? EstimateStoredRecordSize(definition) : 0;
    first = std::min(RoundUp(first + kStoredRecordHeaderSize, bounds.unit), kFirstPieceLimit);
    first = std::max(std::min(first, room), kStoredRecordHeaderSize);
    uint8_t piece[kFirstPieceLimit];
    OSErr err = ReadAtDataAddress(piece, first, address, 0, 1);
    StoredRecordHeader header{};
    bool other = false;
    if (err == noErr) err = CheckMark(piece, &header, &other);
    // The length in the header must fit in what the segment holds after it.
    if (err == noErr && header.dataLength > room - kStoredRecordHeaderSize) err = kDamagedRecordErr;
    if (err != noErr) {
        gUtil.LastToolboxError = err;
        return 0;
    }
    int32_t n = header.dataLength;
    Handle image = CacheAllocate(n + kStoredRecordHeaderSize, kRecordImageKind);
    if (!image) {
        gUtil.LastToolboxError = memFullErr;
        return 0;
    }
    CacheLock(image);
    int32_t have = std::min(first, n + kStoredRecordHeaderSize);
    std::memcpy(TbxDeref(image), piece, size_t(have));
    if (have < n + kStoredRecordHeaderSize)
        err = ReadAtDataAddress(TbxDeref(image) + have, n + kStoredRecordHeaderSize - have, address, have, 1);
    if (err != noErr) {
        CacheRelease(image);
        gUtil.LastToolboxError = err;
        return 0;
    }
    return FinishRead(image, header, other, record, table, address, length, notCached);
}

Handle ReadStoredRecord(Handle definition, int32_t record, int16_t table, int32_t address, int32_t* length,
                        uint8_t* notCached) {
    Handle image = ReadStoredRecordSized(definition, record, table, address, length, notCached);
    if (!image && gUtil.LastToolboxError == kWrongLength)
        image = ReadStoredRecordUnsized(definition, record, table, address, length, notCached);
    OSErr err = gUtil.LastToolboxError;
    if (err == kDamagedRecordErr || err == kRecordOutsideTableErr) AddDamagedRecord(table, record);
    return image;
}
