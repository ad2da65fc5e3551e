// Writing a saved record: the unique check, the serialized form built while
// the indexes of the changed fields are brought up to date, and the image
// entered in the cache for the flush.
#include "engine/db/CacheDirectory.h"
#include "engine/db/RecordWriting.h"

#include "engine/db/Cache.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/FlushState.h"
#include "engine/db/Indexes.h"
#include "engine/db/LogFile.h"
#include "engine/db/Records.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/WriteBack.h"
#include "engine/db/cache/BlockData.h"
#include "engine/db/cache/BufferBlocks.h"
#include "engine/db/cache/FieldLayout.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/util/UtilState.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace fieldlayout;

namespace {

constexpr int16_t kSaveMessage = 23;
constexpr int16_t kImageKind = 2;

// A buffer, its blocks and the image being written are held handles.
[[gnu::always_inline]] inline RecordBuffer* Header(Handle buffer) { return HeldBlockDataAs<RecordBuffer>(buffer); }
[[gnu::always_inline]] inline FieldSlot* Slots(Handle buffer) { return HeldBlockDataAs<FieldSlot>(Header(buffer)->fieldSlots); }
[[gnu::always_inline]] inline Handle* Separates(Handle buffer) { return HeldBlockDataAs<Handle>(Header(buffer)->separateHandles); }
[[gnu::always_inline]] inline uint8_t* InlineData(Handle buffer) { return HeldBlockData(buffer) + kRecordBufferHeaderSize; }

// Flags are numbered from the low bit of each byte: field 10 is bit 2 of byte 1. Fields start at
// 1, so bit 0 belongs to none of them.
bool TestFlag(const uint8_t* bits, int32_t n) { return (bits[n >> 3] >> (n & 7)) & 1; }
void ClearFlag(uint8_t* bits, int32_t n) { bits[n >> 3] &= uint8_t(~(1 << (n & 7))); }

int16_t FieldType(Handle definition, int16_t f) { return Word(DescriptorOf(definition, f) + kFieldType); }
// Gives 0 when there is no real definition, when the field lies past its end or when it is not a
// subtable. Serialize then falls back to kStoredTypes for the subrecords.
Handle SubtableOf(Handle definition, int16_t f) {
    if (!definition || definition == kStoredTypes || f > FieldCountIn(definition)) return 0;
    if (FieldType(definition, f) != kFieldSubtableType) return 0;
    return HandleAt(DescriptorOf(definition, f) + kFieldSubtable);
}

// The write position of the running save (the record stream).
struct Stream {
    Handle data;
    int32_t position;
};

bool AppendToRecordStream(Stream* stream, const void* bytes, int32_t n) {
    if (n <= 0) return true;
    int32_t size = CacheBlockSize(stream->data);
    if (stream->position + n > size) {
        // Asks for 256 bytes more than needed so that the next small appends fit without a resize.
        // SerializeRecord cuts the unused tail off at the end.
        CacheResize(stream->data, stream->position + n + 256);
        if (gUtil.LastToolboxError != noErr) return false;
    }
    std::memcpy(HeldBlockData(stream->data) + stream->position, bytes, size_t(n));
    stream->position += n;
    return true;
}

// A growing array held on the stack up to N items (the usual record), on
// the heap past that: a save then allocates nothing for its layout.
template <typename T, size_t N>
class LocalArray {
public:
    LocalArray() = default;
    // Copying is barred because items_ may point at local_, and a copied pointer would still refer
    // to the storage of the source object.
    LocalArray(const LocalArray&) = delete;
    LocalArray& operator=(const LocalArray&) = delete;
    T* data() { return items_; }
    size_t size() const { return size_; }
    T& operator[](size_t i) { return items_[i]; }
    // The source must not lie inside this array, since growing releases the old heap storage
    // before the new items are copied in.
    void Append(const T* from, size_t n) {
        if (size_ + n > capacity_) {
            // Doubles, or takes the exact size when doubling is too small: with 380 of 384 used,
            // adding 10 gives a capacity of 768, while adding 1000 gives 1380.
            capacity_ = std::max(capacity_ * 2, size_ + n);
            std::vector<T> larger(capacity_);
            std::copy(items_, items_ + size_, larger.begin());
            heap_.swap(larger);
            items_ = heap_.data();
        }
        std::copy(from, from + n, items_ + size_);
        size_ += n;
    }
    void Push(const T& item) { Append(&item, 1); }

private:
    T local_[N];
    std::vector<T> heap_;
    T* items_ = local_;
    size_t size_ = 0;
    size_t capacity_ = N;
};

using InlineBytes = LocalArray<uint8_t, 384>;

// Appends the inline bytes of a field as it is stored: alpha comes inline
// again, padded to an even length. The buffer's slots, separate handles and
// inline data are resolved once by the caller (nothing here allocates in the
// cache area).
void AppendStoredInline(const FieldSlot& slot, const Handle* separate, const uint8_t* inlineData,
                        InlineBytes* out) {
    // An alpha value takes a length byte, the text and a zero byte if the sum would be odd: 5
    // characters take 6 bytes, 4 characters also take 6, and an empty text takes 2.
    const uint8_t* data = inlineData + slot.offset;
    if (slot.storedType == kFieldAlpha) {
        int32_t n = 0;
        if (slot.separate) {
            const Handle h = *separate;
            // The text starts after the first byte of the handle, hence the size less 1. It is
            // capped at 255 because the stored length is a single byte.
            n = h ? std::max(TbxGetHandleSize(h) - 1, 0) : 0;
            n = std::min(n, 255);
            out->Push(uint8_t(n));
            if (n) out->Append(HeldBlockData(h) + 1, size_t(n));
        } else {
            n = data[0];
            out->Append(data, size_t(1 + n));
        }
        if (!(n & 1)) out->Push(0);
        return;
    }
    if (slot.storedType == kFieldSubtableType) {
        static const uint8_t kEmpty[8] = {};
        // A subtable field holds 8 zero bytes here; Serialize writes its subrecords further on in
        // the stream.
        out->Append(kEmpty, 8);
        return;
    }
    int32_t width = FixedWidth(slot.storedType);
    if (width > 0) out->Append(data, size_t(width));
}

// Appends the pieces one after another: in one step when the stream has
// room for them all (a new record's image is made at its stored size),
// else piece by piece, each growing the stream as AppendToRecordStream does.
struct StreamPiece {
    const void* bytes;
    int32_t n;
};
bool AppendPiecesToRecordStream(Stream* stream, std::initializer_list<StreamPiece> pieces) {
    // The total is known before anything is copied, so the fast path needs a single size check. If
    // the slower path fails, the pieces already appended remain and the caller has to discard the
    // image.
    int32_t total = 0;
    for (const StreamPiece& piece : pieces) total += std::max(piece.n, 0);
    if (stream->position + total <= CacheBlockSize(stream->data)) {
        uint8_t* at = HeldBlockData(stream->data) + stream->position;
        for (const StreamPiece& piece : pieces) {
            if (piece.n <= 0) continue;
            std::memcpy(at, piece.bytes, size_t(piece.n));
            at += piece.n;
        }
        stream->position += total;
        return true;
    }
    for (const StreamPiece& piece : pieces)
        if (!AppendToRecordStream(stream, piece.bytes, piece.n)) return false;
    return true;
}

void UpdateKeys(Handle definition, Handle buffer, int32_t record, bool isNew, OSErr* err);

// Writes one buffer level in this order: 6 bytes of head, 2 flag bytes, 4 bytes per field slot,
// the inline values, the subrecords of each subtable field, and last the separate values.
// Subrecords go through the same routine, one level deeper. The keys of a level change after its
// head is written and before its subrecords follow.
OSErr Serialize(Handle definition, Handle buffer, int16_t table, int32_t record, bool isNew, Stream* stream,
                int depth) {
    // Levels 0 to 5 are accepted, so a chain nested deeper ends in an error instead of further
    // recursion.
    if (depth > 5) return -10502;
    int16_t fields = Header(buffer)->fieldCount;
    // The layout as stored: every inline value at its running offset.
    LocalArray<FieldSlot, 48> slots;
    // The slots are copied because the stored offsets differ from those in the buffer, which must
    // keep its own layout.
    slots.Append(Slots(buffer), size_t(std::max<int16_t>(fields, 0)));
    InlineBytes inline_;
    bool hasSeparate = false, hasSubtables = false;
    {
        const FieldSlot* bufferSlots = Slots(buffer);
        const Handle* separates = Separates(buffer);
        const uint8_t* inlineData = InlineData(buffer);
        for (int16_t f = 1; f <= fields; ++f) {
            FieldSlot& slot = slots[size_t(f - 1)];
            // The offset is taken before the value is appended, so it marks the start of this
            // field's bytes.
            slot.offset = int16_t(inline_.size());
            AppendStoredInline(bufferSlots[f - 1], separates + (f - 1), inlineData, &inline_);
            // Text held in its own handle has just been put inline, so the stored slot must not
            // say it is separate.
            if (slot.storedType == kFieldAlpha) slot.separate = 0;
            if (IsSeparateType(slot.storedType)) {
                // A field of a separate type without data gets 0 here, and the last loop then
                // writes no length for it.
                slot.separate = separates[f - 1] ? 1 : 0;
                hasSeparate = hasSeparate || slot.separate;
            }
            if (slot.storedType == kFieldSubtableType) hasSubtables = true;
        }
    }
    if (definition && definition != kStoredTypes) {
        // The definition is read in place: nothing allocates in this loop.
        const uint8_t* structure = TbxDeref(definition);
        const int16_t count = Word(structure + kDefinitionFieldCount);
        // A subtable field in the definition sets the flag even when the buffer has fewer fields
        // and holds no slot for it.
        for (int16_t f = 1; f <= count && !hasSubtables; ++f)
            if (Word(structure + kFieldDescriptorOffset + kFieldDescriptorSize * (f - 1) + kFieldType) ==
                kFieldSubtableType)
                hasSubtables = true;
    }
    // The leading 1 marks a level that follows. After the last subrecord a 0 stands in the same
    // place, which is how the end of the list can be told from another subrecord.
    int16_t head[3] = {1, int16_t(inline_.size()), fields};
    uint8_t flags[2] = {uint8_t(hasSeparate ? 1 : 0), uint8_t(hasSubtables ? 1 : 0)};
    bool ok = AppendPiecesToRecordStream(
        stream, {{head, 6}, {flags, 2}, {slots.data(), 4 * fields}, {inline_.data(), int32_t(inline_.size())}});
    if (!ok) return -108;

    OSErr err = noErr;
    // With record -1 the image is built without touching any index, and the changed flags of the
    // fields stay set.
    if (record != -1) UpdateKeys(definition, buffer, record, isNew, &err);
    if (err) return err;

    for (int16_t f = 1; f <= fields; ++f) {
        if (Slots(buffer)[f - 1].storedType != kFieldSubtableType) continue;
        Handle sub = SubtableOf(definition, f);
        for (Handle h = Separates(buffer)[f - 1]; h; h = Header(h)->nextSubrecord) {
            err = Serialize(sub ? sub : kStoredTypes, h, table, record, isNew, stream, depth + 1);
            if (err) return err;
        }
        // The end mark is written even when the field has no subrecords.
        int16_t end = 0;
        if (!AppendToRecordStream(stream, &end, 2)) return -108;
    }
    if (hasSeparate) {
        for (int16_t f = 1; f <= fields; ++f) {
            if (!IsSeparateType(slots[size_t(f - 1)].storedType) || !slots[size_t(f - 1)].separate) continue;
            Handle data = Separates(buffer)[f - 1];
            int32_t n = TbxGetHandleSize(data);
            // Each separate value is preceded by its size in 4 bytes, so 10 bytes of data take 14
            // in the stream.
            if (!AppendToRecordStream(stream, &n, 4)) return -108;
            // The data is copied out first, so no raw pointer into the handle is used across an
            // append that may resize the image.
            std::vector<uint8_t> bytes(TbxDeref(data), TbxDeref(data) + n);
            if (!AppendToRecordStream(stream, bytes.data(), n)) return -108;
        }
    }
    ClearFlag(Header(buffer)->changedFields, 0);
    return noErr;
}

// The index keys of the changed indexed fields of one buffer level.
void UpdateKeys(Handle definition, Handle buffer, int32_t record, bool isNew, OSErr* err) {
    if (!definition || definition == kStoredTypes) return;
    int16_t fields = std::min(Header(buffer)->fieldCount, FieldCountIn(definition));
    for (int16_t f = 1; f <= fields && !*err; ++f) {
        if (!TestFlag(Header(buffer)->changedFields, f)) continue;
        if (FieldType(definition, f) == kFieldSubtableType) {
            Handle deleted = GetSubtableFieldExtra(definition, buffer, f);
            if (deleted) {
                RemoveDeletedSubrecordKeys(SubtableOf(definition, f), deleted, record);
                // The chain has just been freed, so the field must stop referring to it or a later
                // save would walk freed buffers.
                SetSubtableFieldExtra(definition, buffer, f, 0);
            }
        } else {
            int16_t index = GetFieldIndexNumber(definition, f);
            if (index >= 1) {
                TypedValue oldValue{}, newValue{};
                // The old key exists just for a record that was stored before; for a new one there
                // is nothing to take out.
                if (!isNew) GetOldFieldValue(definition, buffer, f, &oldValue);
                GetFieldValue(definition, buffer, f, &newValue);
                if (LockIndex(index)) {
                    // The flag is shared by all index operations, so it is cleared before this
                    // index's keys change and read straight after.
                    IndexErrorFlag = 0;
                    if (!isNew) RemoveIndexKey(&oldValue, record);
                    InsertIndexKey(&newValue, record);
                    UnlockIndex();
                    if (IndexErrorFlag) *err = LastError ? LastError : OSErr(-10501);
                    // Between two indexes' keys a save may yield to others.
                    FaultPoint("index key changed");
                }
                if (!isNew) DisposeValue(&oldValue);
                DisposeValue(&newValue);
            }
        }
        // A cleared flag keeps the next save from handling the same keys again unless the field is
        // marked anew.
        ClearFlag(Header(buffer)->changedFields, f);
    }
}

// Compares the fixed types on 8 payload bytes and alpha on text and length. Other types are
// reported as different without a comparison, which costs at most an unneeded rewrite of the key.
bool ValuesDiffer(Handle definition, Handle a, Handle b, int16_t f) {
    TypedValue va{}, vb{};
    GetFieldValue(definition, a, f, &va);
    GetFieldValue(definition, b, f, &vb);
    bool differ;
    switch (va.type) {
    case kFieldAlpha:
        // The length check catches texts that CompareText treats as equal although they are not
        // equally long.
        differ = CompareText(va.payload + 1, vb.payload + 1, va.payload[0], vb.payload[0], 0) != 0 ||
                 va.payload[0] != vb.payload[0];
        break;
    case kFieldReal:
    case kFieldDate:
    case kFieldBoolean:
    case kFieldInteger:
    case kFieldLong:
    case kFieldTime:
        differ = va.type != vb.type || std::memcmp(va.payload, vb.payload, 8) != 0;
        break;
    default:
        differ = true;
        break;
    }
    DisposeValue(&va);
    DisposeValue(&vb);
    return differ;
}

} // namespace

// Sets one flag per field, which CheckUniqueFieldValues and UpdateKeys read later. Without a saved
// copy to compare with, each field counts as changed; that is how WriteRecordToDataFile prepares a
// new record.
void MarkChangedFields(Handle definition, Handle buffer, Handle savedCopy) {
    if (!buffer) return;
    uint8_t* bits = Header(buffer)->changedFields;
    int16_t fields = Header(buffer)->fieldCount;
    // The listed constants are markers and not buffers, so they must be ruled out before Header is
    // applied to the saved copy.
    bool comparable = savedCopy && savedCopy != kStubSavedCopy && savedCopy != kStubSavedCopyOther &&
                      savedCopy != kPendingSavedCopy && savedCopy != kFreshSavedCopy && definition &&
                      definition != kStoredTypes;
    for (int16_t f = 1; f <= fields; ++f) {
        bool changed = true;
        if (comparable && f <= Header(savedCopy)->fieldCount && f <= FieldCountIn(definition) &&
            FieldType(definition, f) != kFieldSubtableType)
            changed = ValuesDiffer(definition, buffer, savedCopy, f);
        // The flag pointer is fetched again after the comparison, so none is kept across the calls
        // that read the values.
        bits = Header(buffer)->changedFields;
        if (changed)
            bits[f >> 3] |= uint8_t(1 << (f & 7));
        else
            ClearFlag(bits, f);
    }
}

// Consumes the whole chain: each buffer is freed even when there is no subtable definition and so
// no keys to remove.
void RemoveDeletedSubrecordKeys(Handle subtable, Handle deleted, int32_t record) {
    while (deleted) {
        // The link is read first, because the buffer that holds it is freed below.
        Handle next = Header(deleted)->nextSubrecord;
        // The record is passed as -record - 1, so record 7 becomes -8 and record 0 becomes -1.
        if (subtable) RemoveRecordIndexKeys(subtable, deleted, -record - 1);
        FreeRecordBuffer(subtable, deleted);
        deleted = next;
    }
}

// Looks at changed fields alone, so MarkChangedFields must have run for the buffer. It stops at
// the first duplicate, which it reports itself and returns as -9998.
OSErr CheckUniqueFieldValues(Handle definition, Handle buffer, int32_t record) {
    if (!definition || !buffer) return noErr;
    int16_t fields = std::min(Header(buffer)->fieldCount, FieldCountIn(definition));
    for (int16_t f = 1; f <= fields; ++f) {
        if (!TestFlag(Header(buffer)->changedFields, f)) continue;
        // The field's type and flags from one look at its descriptor (every
        // changed field of every record saved comes here).
        const uint8_t* descriptor = DescriptorOf(definition, f);
        if (Word(descriptor + kFieldType) == kFieldSubtableType) {
            Handle sub = SubtableOf(definition, f);
            // Each subrecord is checked with the number of its parent record, since its keys
            // belong to that record.
            for (Handle h = Separates(buffer)[f - 1]; h && sub; h = Header(h)->nextSubrecord)
                if (OSErr err = CheckUniqueFieldValues(sub, h, record)) return err;
            continue;
        }
        uint16_t flags;
        std::memcpy(&flags, descriptor + kFieldFlags, 2);
        if (!(flags & kFieldIndexed) || !(flags & kFieldUnique)) continue;
        int16_t index = GetFieldIndexNumber(definition, f);
        if (index < 1) continue;
        TypedValue value{};
        GetFieldValue(definition, buffer, f, &value);
        if (!LockIndex(index)) {
            DisposeValue(&value);
            return -10501;
        }
        // Only an exact equal is a duplicate: the search's wildcard and
        // tolerance do not apply to a value being saved.
        int32_t found = FindExactRecordByKey(&value, record);
        UnlockIndex();
        DisposeValue(&value);
        // Finding the record itself is no conflict: saving record 12 accepts a hit on 12 but
        // refuses one on 4. A new record comes with -1, so any hit is a duplicate.
        if (found >= 0 && found != record) {
            uint8_t name[33];
            std::memcpy(name, DescriptorOf(definition, f) + kFieldName, 32);
            // The name field is 32 bytes long, and the 33rd byte ends it when all 32 are used.
            name[32] = 0;
            int16_t table = TableNumberOf(definition);
            ReportRecordErrorWithName(kSaveMessage, -9998, table ? table : FindTableOfHandle(definition), record,
                                      name);
            return -9998;
        }
    }
    return noErr;
}

OSErr SerializeRecord(Handle definition, Handle buffer, int16_t table, int16_t mode, int32_t record, Handle* image,
                      uint8_t isNew) {
    (void)mode;
    // Writing starts behind the cache prefix, which the caller fills in.
    Stream stream{*image, kCachedRecordPrefix};
    OSErr err = Serialize(definition, buffer, table, record, isNew != 0, &stream, 0);
    *image = stream.data;
    if (err == noErr) {
        // Drops the slack left by AppendToRecordStream. The caller takes the record's length from
        // the block size, so this must happen before it does.
        CacheResize(*image, stream.position);
        if (record != -1) {
            // The saved copy is now the record as written: the buffer as it
            // stands, copied when it is next changed or read.
            Handle old = Header(buffer)->savedCopy;
            // The field is emptied before the old copy is freed, so the buffer does not refer to a
            // freed copy in between.
            Header(buffer)->savedCopy = 0;
            if (old && old != kStubSavedCopy && old != kStubSavedCopyOther && old != kPendingSavedCopy &&
                old != kFreshSavedCopy)
                FreeRecordBuffer(definition, old);
            Header(buffer)->savedCopy = kPendingSavedCopy;
        }
    }
    return err;
}

// Goes from the unique check through the image and the index keys to the cache and the log. The
// sign of address tells a new record (negative) from a rewritten one. A uniqueMode of -1 checks
// for duplicates and stores, -2 stores without the check, and -3 serializes without keys and
// discards the image.
OSErr WriteRecordToDataFile(Handle definition, Handle buffer, int32_t* record, int16_t table, uint8_t isNew,
                            int16_t uniqueMode, int32_t address, int32_t storedSize) {
    int16_t noted = WriteBackCounter();
    OSErr err = noErr;
    bool stub = Header(buffer)->savedCopy == kStubSavedCopy || Header(buffer)->savedCopy == kStubSavedCopyOther;
    // Each field of a new record needs its key, so all are marked as changed.
    if (isNew) MarkChangedFields(definition, buffer, 0);
    if (!stub && uniqueMode == -1) err = CheckUniqueFieldValues(definition, buffer, isNew ? -1 : *record);
    // The image and the directory path to the record's entry are had before
    // any index key changes, so that nothing after the keys changed can
    // fail for want of memory and leave keys of a record never saved.
    Handle image = 0;
    if (err == noErr) {
        image = CacheAllocate(storedSize + kCachedRecordPrefix, kImageKind);
        if (!image || (uniqueMode != -3 && !ReserveRecordCacheEntry(*record, table))) {
            err = -108;
            ReportMemoryError(kSaveMessage, err);
        }
    }
    if (err == noErr) {
        TableContext* context = GetTableContext(table);
        // The keys of the second buffer are removed before SerializeRecord enters those of the
        // record being saved.
        if (context && context->secondRecordBuffer)
            RemoveRecordIndexKeys(definition, context->secondRecordBuffer, *record);
        std::memset(TbxDeref(image), 0, kCachedRecordPrefix);
        err = SerializeRecord(definition, buffer, table, 0, uniqueMode == -3 ? -1 : *record, &image, isNew);
    }
    // Also reached without an error, when the mode asks for no storing; the image is then released
    // and noErr returned.
    if (err || (uniqueMode != -1 && uniqueMode != -2)) {
        if (image) CacheRelease(image);
        EndRecordCacheReservation();
        KeepCacheReserve(noted);
        return err;
    }
    // The prefix is part of the block but not of the stored record.
    int32_t length = CacheBlockSize(image) - kCachedRecordPrefix;
    int16_t counter = -1;
    int32_t where = address < 0 ? -address : address;
    // The prefix starts with a 2-byte counter of -1, followed by the 4-byte address at offset 2.
    // WriteNewRecordDirect fills it in the same way.
    std::memcpy(TbxDeref(image), &counter, 2);
    std::memcpy(TbxDeref(image) + 2, &where, 4);
    if (!StoreRecordInCache(*record, table, image)) {
        // The image is released here just because the cache did not take it; after a successful
        // store it belongs to the cache.
        CacheRelease(image);
        EndRecordCacheReservation();
        ReportMemoryError(kSaveMessage, memFullErr);
        KeepCacheReserve(noted);
        return memFullErr;
    }
    gFlush.changedBlocks = 1;
    StampDataFileHeader();
    // The log holds the record as stored, behind the image's cache prefix.
    CacheLock(image);
    WriteLogEntry(int16_t(address < 0 ? 1 : 3), TbxDeref(image) + kCachedRecordPrefix, length, table, *record);
    CacheUnlock(image);
    FaultPoint("record saved");
    KeepCacheReserve(noted);
    return noErr;
}
