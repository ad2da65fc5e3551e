// Record buffers and the conversion of field values between a field's stored
// type and the type its definition gives it now.
#include "engine/db/Records.h"
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/Cache.h"
#include "engine/db/cache/BlockData.h"
#include "engine/db/cache/BufferBlocks.h"
#include "engine/db/cache/FieldLayout.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/core/Processes.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using interp::Get;
using interp::Put;
using namespace fieldlayout;

constexpr int16_t kRecordBufferKind = 19;
constexpr int32_t kAlphaLimit = 80;
constexpr int32_t kGrowthStep = 256;
constexpr OSErr kPictureUnavailable = -4000;
constexpr int16_t kPictureUnavailableOffset = -30000;

// --- Access ---

// A buffer and its blocks are the caller's own, live handles.
[[gnu::always_inline]] inline RecordBuffer* Header(Handle buffer) {
    return HeldBlockDataAs<RecordBuffer>(buffer);
}
[[gnu::always_inline]] inline uint8_t* Data(Handle buffer) {
    return HeldBlockData(buffer) + kRecordBufferHeaderSize;
}
[[gnu::always_inline]] inline FieldSlot& Slot(Handle buffer, int16_t field) {
    return HeldBlockDataAs<FieldSlot>(Header(buffer)->fieldSlots)[field - 1];
}
[[gnu::always_inline]] inline Handle& Separate(Handle buffer, int16_t field) {
    return HeldBlockDataAs<Handle>(Header(buffer)->separateHandles)[field - 1];
}
uint8_t* Inline(Handle buffer, int16_t field) {
    return Data(buffer) + Slot(buffer, field).offset;
}

bool IsDefinition(Handle definition) {
    return definition && definition != kStoredTypes;
}
bool IsRealCopy(Handle copy) {
    return copy && copy != kStubSavedCopy && copy != kStubSavedCopyOther && copy != kPendingSavedCopy &&
           copy != kFreshSavedCopy;
}

uint8_t DefinitionType(Handle definition, int16_t field) {
    return DescriptorOf(definition, field)[kFieldType];
}
int16_t DefinitionDataSize(Handle definition) {
    int16_t size;
    std::memcpy(&size, TbxDeref(definition) + kDefinitionDataSize, 2);
    return size;
}

// Inline bytes of a type (an alpha: its current stored string).
int32_t InlineWidth(uint8_t type, int32_t alphaLength) {
    if (type == kFieldAlpha) return (alphaLength + 2) & ~1;
    int32_t width = FixedWidth(type);
    return width < 0 ? 0 : width;
}

void SetFlag(uint8_t* bitmap, int32_t bit) {
    bitmap[bit >> 3] |= uint8_t(1 << (bit & 7));
}
void ClearFlag(uint8_t* bitmap, int32_t bit) {
    bitmap[bit >> 3] &= uint8_t(~(1 << (bit & 7)));
}
bool TestFlag(const uint8_t* bitmap, int32_t bit) {
    return (bitmap[bit >> 3] >> (bit & 7)) & 1;
}

bool ResizeChecked(Handle h, int32_t size) {
    TbxSetHandleSize(h, size);
    gUtil.LastToolboxError = TbxMemError();
    return gUtil.LastToolboxError == noErr;
}

// --- Alpha blocks kept for the next record ---

// An alpha too long for the room its slot has gets a block of its own. A
// loop creating records with such a field would make and release one for
// every record: the block of a buffer freed is kept aside instead (a few,
// by size) and given to the next alpha of that size. Only plain blocks of
// the area are kept, as CacheAllocate makes them.
constexpr int kKeptAlphaBlocks = 4;
constexpr int16_t kAlphaBlockKind = 8;

struct KeptAlphaBlock {
    Handle block = 0;
    int32_t size = 0;
};
KeptAlphaBlock gKeptAlpha[kKeptAlphaBlocks];

// A block for an alpha of size bytes (its length byte and characters): a
// kept one of that size, or a new one; 0 when memory is short.
Handle TakeAlphaBlock(int32_t size) {
    for (KeptAlphaBlock& kept : gKeptAlpha) {
        if (!kept.block || kept.size != size) continue;
        Handle h = kept.block;
        kept = KeptAlphaBlock{};
        gUtil.LastToolboxError = noErr;
        return h;
    }
    return CacheAllocate(size, kAlphaBlockKind);
}

// Keeps an alpha's block aside when it is a plain block of the area and a
// place is free; releases it otherwise.
void GiveAlphaBlock(Handle h) {
    KeptAlphaBlock* free = nullptr;
    for (KeptAlphaBlock& kept : gKeptAlpha)
        if (!kept.block) free = &kept;
    const uint32_t cell = h & ~kCacheHandleBit;
    if (!free || !IsCacheHandle(h) || !gCache.base || cell >= uint32_t(gCache.areaSize)) {
        CacheRelease(h);
        return;
    }
    const CacheBlockHeader* block = CacheBlockHeaderOf(HeldBlockData(h));
    if (block->flags != kCacheBlockInUse || block->masterPointer != h || block->size < 0) {
        CacheRelease(h);
        return;
    }
    // As the release would leave it.
    gUtil.LastToolboxError = noErr;
    *free = KeptAlphaBlock{h, block->size};
}

// --- Values ---

void SetType(TypedValue* value, uint8_t type) {
    value->type = type;
    value->kind = 0;
    ClearFixedBytes<sizeof value->payload>(value->payload);
}

void SetAlpha(TypedValue* value, const uint8_t* text, int32_t length) {
    SetType(value, kFieldAlpha);
    if (length > kAlphaLimit) length = kAlphaLimit;
    if (length < 0) length = 0;
    uint8_t* p = interp::Bytes(value) + 2;
    p[0] = uint8_t(length);
    std::memcpy(p + 1, text, size_t(length));
}

void SetHandleValue(TypedValue* value, uint8_t type, Handle h) {
    SetType(value, type);
    int32_t size = h ? TbxGetHandleSize(h) : 0;
    Put<int16_t>(value, 2, int16_t(size >= 32768 ? -1 : size));
    Put<Handle>(value, 4, h);
}

// The stored value of a field as the conversions read it.
struct Source {
    uint8_t type;
    uint8_t text[256]; // alpha or text: the first 80 characters
    double real;
    DateRecord date;
    int32_t number; // boolean, integer, long, time
};

void ReadAlphaText(Handle buffer, int16_t field, uint8_t* out) {
    const FieldSlot& slot = Slot(buffer, field);
    if (slot.separate) {
        Handle h = Separate(buffer, field);
        int32_t size = h ? TbxGetHandleSize(h) : 0;
        int32_t length = size > 0 ? HeldBlockData(h)[0] : 0;
        if (length > size - 1) length = size - 1;
        if (length < 0) length = 0;
        if (length > kAlphaLimit) length = kAlphaLimit;
        out[0] = uint8_t(length);
        if (length) std::memcpy(out + 1, HeldBlockData(h) + 1, size_t(length));
        return;
    }
    const uint8_t* p = Inline(buffer, field);
    int32_t length = p[0] > kAlphaLimit ? kAlphaLimit : p[0];
    out[0] = uint8_t(length);
    std::memcpy(out + 1, p + 1, size_t(length));
}

Source ReadSource(Handle buffer, int16_t field) {
    Source s{};
    s.type = Slot(buffer, field).storedType;
    const uint8_t* p = Inline(buffer, field);
    switch (s.type) {
    case kFieldAlpha:
        ReadAlphaText(buffer, field, s.text);
        break;
    case kFieldText: {
        Handle h = Separate(buffer, field);
        int32_t size = h ? TbxGetHandleSize(h) : 0;
        int32_t length = size > kAlphaLimit ? kAlphaLimit : size;
        s.text[0] = uint8_t(length);
        if (length) std::memcpy(s.text + 1, HeldBlockData(h), size_t(length));
        break;
    }
    case kFieldReal:
        MacExtendedToDouble(p, &s.real);
        break;
    case kFieldDate:
        s.date.day = Word(p);
        s.date.month = Word(p + 2);
        s.date.year = Word(p + 4);
        break;
    case kFieldBoolean:
    case kFieldInteger:
        s.number = Word(p);
        break;
    case kFieldLong:
    case kFieldTime:
        s.number = Long(p);
        break;
    default:
        break;
    }
    return s;
}

// Toward zero; a real the type cannot hold gives 0.
int32_t RealToLong(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return 0;
    return int32_t(std::trunc(x));
}

void NumberToText(const Source& s, uint8_t* out) {
    out[0] = 0;
    switch (s.type) {
    case kFieldReal:
        RealToPlainText(s.real, out);
        break;
    case kFieldDate:
        DateToText(&s.date, out, 0);
        break;
    case kFieldBoolean:
        BooleanToText(int16_t(s.number), out);
        break;
    case kFieldInteger:
    case kFieldLong:
        LongToPString(s.number, out);
        break;
    case kFieldTime:
        SecondsToTimeText(s.number, out, 0);
        break;
    default:
        break;
    }
    if (out[0] > kAlphaLimit) out[0] = kAlphaLimit;
}

bool IsTextSource(uint8_t type) {
    return type == kFieldAlpha || type == kFieldText;
}

void EmptyValue(uint8_t type, TypedValue* value) {
    SetType(value, type);
}

void DeliverPicture(Handle buffer, int16_t field, TypedValue* value);

void FreeChain(Handle definition, Handle head, bool deleted);

// Frees what a field holds outside the inline data.
void FreeSeparate(Handle buffer, int16_t field) {
    Handle h = Separate(buffer, field);
    if (!h) return;
    uint8_t type = Slot(buffer, field).storedType;
    Separate(buffer, field) = 0;
    if (type == kFieldSubtableType) {
        FreeChain(0, h, false);
    } else if (type == kFieldPicture || type == kFieldBlob) {
        DisposeHandleChecked(h);
    } else if (type == kFieldAlpha) {
        GiveAlphaBlock(h);
    } else {
        CacheRelease(h);
    }
}

// The stored text becomes the field's separate data (type text).
void ConvertSlotToText(Handle buffer, int16_t field, const uint8_t* text, TypedValue* value) {
    Handle h = CacheAllocate(text[0], 8);
    if (!h) {
        gUtil.LastToolboxError = memFullErr;
        EmptyValue(kFieldText, value);
        return;
    }
    std::memcpy(HeldBlockData(h), text + 1, text[0]);
    if (Slot(buffer, field).storedType == kFieldAlpha && Slot(buffer, field).separate) FreeSeparate(buffer, field);
    Separate(buffer, field) = h;
    Slot(buffer, field).storedType = kFieldText;
    Slot(buffer, field).separate = 1;
    Header(buffer)->needsRepacking = 1;
    Header(buffer)->hasSeparateData = 1;
    SetHandleValue(value, kFieldText, h);
}

void Convert(Handle buffer, int16_t field, uint8_t target, TypedValue* value) {
    Source s = ReadSource(buffer, field);
    bool fromText = IsTextSource(s.type);
    bool eightByte = s.type == kFieldEightByte || target == kFieldEightByte;
    bool known = fromText || s.type == kFieldReal || s.type == kFieldDate || s.type == kFieldBoolean ||
                 s.type == kFieldInteger || s.type == kFieldLong || s.type == kFieldTime;
    if (target == kFieldPicture || target == kFieldBlob) {
        EmptyValue(target, value);
        // A subtable slot's offset places the words that own its chains.
        if (s.type != kFieldSubtableType) Slot(buffer, field).offset = 0;
        return;
    }
    if (target == kFieldSubtableType || eightByte || !known) {
        EmptyValue(target, value);
        return;
    }
    double real = fromText ? 0 : s.real;
    if (fromText && (target == kFieldReal || target == kFieldInteger || target == kFieldLong)) TextToReal(s.text, &real);
    if (!fromText && s.type != kFieldReal) real = s.number;
    switch (target) {
    case kFieldAlpha:
    case kFieldText: {
        uint8_t text[256];
        if (fromText) std::memcpy(text, s.text, size_t(s.text[0]) + 1);
        else NumberToText(s, text);
        if (target == kFieldAlpha) SetAlpha(value, text + 1, text[0]);
        else if (text[0] == 0) EmptyValue(kFieldText, value);
        else ConvertSlotToText(buffer, field, text, value);
        return;
    }
    case kFieldReal:
        SetType(value, target);
        Put<double>(value, 2, s.type == kFieldDate ? 0.0 : real);
        return;
    case kFieldDate: {
        SetType(value, target);
        DateRecord date{};
        if (fromText) TextToDate(s.text, &date);
        Put<int16_t>(value, 2, date.day);
        Put<int16_t>(value, 4, date.month);
        Put<int16_t>(value, 6, date.year);
        return;
    }
    case kFieldBoolean: {
        SetType(value, target);
        int16_t flag = 0;
        if (fromText) TextToBoolean(s.text, &flag);
        else if (s.type != kFieldDate) flag = real != 0 ? 1 : 0;
        Put<int16_t>(value, 2, flag ? 1 : 0);
        return;
    }
    case kFieldInteger: {
        SetType(value, target);
        int32_t n = 0;
        if (fromText || s.type == kFieldReal) n = int16_t(RealToLong(real));
        else if (s.type == kFieldBoolean || s.type == kFieldInteger) n = s.number;
        else if (s.type == kFieldLong || s.type == kFieldTime) n = s.number >= -32767 && s.number <= 32767 ? s.number : 0;
        Put<int16_t>(value, 2, int16_t(n));
        return;
    }
    case kFieldLong:
    case kFieldTime: {
        SetType(value, target);
        int32_t n = 0;
        if (fromText) {
            if (target == kFieldTime) TextToTime(s.text, &n);
            else n = RealToLong(real);
        } else if (s.type == kFieldReal) {
            n = RealToLong(real);
        } else if (s.type == kFieldDate || (target == kFieldTime && s.type == kFieldBoolean)) {
            n = 0;
        } else {
            n = s.number;
        }
        Put<int32_t>(value, 2, n);
        return;
    }
    default:
        EmptyValue(target, value);
        return;
    }
}

void DeliverPicture(Handle buffer, int16_t field, TypedValue* value) {
    if (Slot(buffer, field).offset < kPictureUnavailableOffset) {
        // The picture cannot be delivered: its handle is let go.
        Handle h = Separate(buffer, field);
        Separate(buffer, field) = 0;
        if (h) DisposeHandleChecked(h);
        EmptyValue(kFieldPicture, value);
        gUtil.LastToolboxError = kPictureUnavailable;
        return;
    }
    SetHandleValue(value, kFieldPicture, Separate(buffer, field));
}

void Deliver(Handle buffer, int16_t field, uint8_t type, TypedValue* value) {
    const uint8_t* p = Inline(buffer, field);
    switch (type) {
    case kFieldAlpha: {
        uint8_t text[256];
        ReadAlphaText(buffer, field, text);
        SetAlpha(value, text + 1, text[0]);
        return;
    }
    case kFieldReal: {
        double x;
        MacExtendedToDouble(p, &x);
        SetType(value, type);
        Put<double>(value, 2, x);
        return;
    }
    case kFieldText:
    case kFieldBlob:
        SetHandleValue(value, type, Separate(buffer, field));
        return;
    case kFieldPicture:
        DeliverPicture(buffer, field, value);
        return;
    case kFieldDate:
        SetType(value, type);
        std::memcpy(interp::Bytes(value) + 2, p, 6);
        return;
    case kFieldBoolean:
    case kFieldInteger:
        SetType(value, type);
        std::memcpy(interp::Bytes(value) + 2, p, 2);
        return;
    case kFieldLong:
    case kFieldTime:
        SetType(value, type);
        std::memcpy(interp::Bytes(value) + 2, p, 4);
        return;
    case kFieldEightByte:
        SetType(value, type);
        std::memcpy(interp::Bytes(value) + 2, p, 8);
        return;
    case kFieldSubtableType:
        SetType(value, type);
        Put<Handle>(value, 2, Separate(buffer, field));
        return;
    default:
        EmptyValue(type, value);
        return;
    }
}

// --- Chains of subrecords ---

void FreeChain(Handle definition, Handle head, bool) {
    while (head) {
        Handle next = Header(head)->nextSubrecord;
        FreeRecordBuffer(definition, head);
        head = next;
    }
}

Handle InlineWord(Handle buffer, int16_t field, int word) {
    return HandleAt(Inline(buffer, field) + 4 * word);
}
void SetInlineWord(Handle buffer, int16_t field, int word, Handle h) {
    std::memcpy(Inline(buffer, field) + 4 * word, &h, 4);
}
bool IsSubtableSlot(Handle buffer, int16_t field) {
    return field >= 1 && field <= Header(buffer)->fieldCount && Slot(buffer, field).storedType == kFieldSubtableType;
}

// The current subrecord word of a subtable field in the running process's
// list record of the definition.
uint8_t* CurrentSubrecordWord(Handle definition, int16_t field) {
    Handle list = FindTableListRecord(definition);
    if (!list || field < 1 || TbxGetHandleSize(list) < kListRecordHeaderSize + kListRecordEntrySize * field)
        return nullptr;
    return TbxDeref(list) + kListRecordHeaderSize + kListRecordEntrySize * (field - 1) + kListEntrySubrecord;
}

// --- Growth of the data area ---

// Room for extra bytes of inline data at the end of the data area, the block
// grown in steps of 256 bytes; the offset of the new bytes, -1 on failure.
int32_t AppendInline(Handle buffer, int32_t extra) {
    int32_t dataSize = Header(buffer)->dataSize;
    if (dataSize + extra > 32767) {
        gUtil.LastToolboxError = memFullErr;
        return -1;
    }
    int32_t needed = kRecordBufferHeaderSize + dataSize + extra;
    int32_t size = TbxGetHandleSize(buffer);
    if (needed > size) {
        int32_t grown = size + ((needed - size + kGrowthStep - 1) / kGrowthStep) * kGrowthStep;
        if (!ResizeChecked(buffer, grown)) return -1;
    }
    std::memset(Data(buffer) + dataSize, 0, size_t(extra));
    Header(buffer)->dataSize = int16_t(dataSize + extra);
    Header(buffer)->packedDataSize = int16_t(Header(buffer)->packedDataSize + extra);
    return dataSize;
}

// The slot takes the definition's type: the old separate data goes, and the
// new type's inline bytes are appended when the old ones are too few.
bool StoreFieldValueData(Handle buffer, int16_t field, uint8_t type, const TypedValue* value) {
    FieldSlot slot = Slot(buffer, field);
    int32_t oldWidth = slot.storedType == kFieldAlpha && slot.separate
                           ? 0
                           : InlineWidth(slot.storedType, slot.storedType == kFieldAlpha ? Inline(buffer, field)[0] : 0);
    if (slot.storedType == kFieldSubtableType) {
        Handle deleted = InlineWord(buffer, field, 1);
        SetInlineWord(buffer, field, 1, 0);
        FreeChain(0, deleted, true);
    }
    FreeSeparate(buffer, field);
    int32_t newWidth = InlineWidth(type, type == kFieldAlpha ? interp::Bytes(value)[2] : 0);
    if (newWidth > oldWidth) {
        int32_t at = AppendInline(buffer, newWidth);
        if (at < 0) return false;
        Slot(buffer, field).offset = int16_t(at);
        Header(buffer)->packedDataSize = int16_t(Header(buffer)->packedDataSize - oldWidth);
    } else if (newWidth > 0) {
        std::memset(Inline(buffer, field), 0, size_t(newWidth));
    }
    Slot(buffer, field).storedType = type;
    Slot(buffer, field).separate = 0;
    if (type == kFieldSubtableType) std::memset(Inline(buffer, field), 0, 8);
    Header(buffer)->needsRepacking = 1;
    return true;
}

// The buffer, its slots and its handles are looked up once before anything
// allocates, and again only after an allocation or a release.
void StoreAlpha(Handle buffer, int16_t field, const uint8_t* text) {
    int32_t length = text[0];
    uint8_t* bytes = HeldBlockData(buffer);
    RecordBuffer* header = reinterpret_cast<RecordBuffer*>(bytes);
    FieldSlot* slots = HeldBlockDataAs<FieldSlot>(header->fieldSlots);
    FieldSlot& slot = slots[field - 1];
    bool separate = slot.separate != 0;
    Handle h = separate ? HeldBlockDataAs<Handle>(header->separateHandles)[field - 1] : 0;
    int32_t oldLength;
    bool stored = false;
    if (separate) {
        oldLength = h && TbxGetHandleSize(h) > 0 ? TbxGetHandleSize(h) - 1 : 0;
        if (h && ResizeChecked(h, length + 1)) {
            std::memcpy(HeldBlockData(h), text, size_t(length) + 1);
            stored = true;
        }
    } else {
        uint8_t* inlineBytes = bytes + kRecordBufferHeaderSize + slot.offset;
        oldLength = inlineBytes[0];
        // The inline room: up to the next field's data, or to the end of the
        // data area for the last field.
        int32_t end = header->dataSize;
        if (field < header->fieldCount && slots[field].offset >= slot.offset) end = slots[field].offset;
        if (end - slot.offset == length + 1) {
            std::memcpy(inlineBytes, text, size_t(length) + 1);
            stored = true;
        }
    }
    if (!stored) {
        Handle made = TakeAlphaBlock(length + 1);
        if (!made) {
            gUtil.LastToolboxError = memFullErr;
            return;
        }
        std::memcpy(HeldBlockData(made), text, size_t(length) + 1);
        if (separate) FreeSeparate(buffer, field);
        Separate(buffer, field) = made;
        Slot(buffer, field).separate = 1;
        Header(buffer)->needsRepacking = 1;
    }
    header = Header(buffer);
    header->packedDataSize = int16_t(header->packedDataSize + ((length + 2) & ~1) - ((oldLength + 2) & ~1));
}

void StoreByType(Handle buffer, int16_t field, uint8_t type, const TypedValue* value) {
    const uint8_t* v = interp::Bytes(value) + 2;
    uint8_t* p = Inline(buffer, field);
    switch (type) {
    case kFieldAlpha:
        StoreAlpha(buffer, field, v);
        return;
    case kFieldReal:
        DoubleToMacExtended(Get<double>(value, 2), p);
        return;
    case kFieldText:
    case kFieldPicture:
    case kFieldBlob: {
        Handle h = Get<Handle>(value, 4);
        if (type == kFieldPicture && Slot(buffer, field).offset < kPictureUnavailableOffset) {
            Handle old = Separate(buffer, field);
            if (old && old != h) DisposeHandleChecked(old);
        }
        Separate(buffer, field) = h;
        Slot(buffer, field).separate = h ? 1 : 0;
        Slot(buffer, field).offset = 0;
        if (h) Header(buffer)->hasSeparateData = 1;
        return;
    }
    case kFieldDate:
        std::memcpy(p, v, 6);
        return;
    case kFieldBoolean:
    case kFieldInteger:
        std::memcpy(p, v, 2);
        return;
    case kFieldLong:
    case kFieldTime:
        std::memcpy(p, v, 4);
        return;
    case kFieldEightByte:
        std::memcpy(p, v, 8);
        return;
    case kFieldSubtableType:
        Separate(buffer, field) = Get<Handle>(value, 2);
        return;
    default:
        return;
    }
}

// The mark of the running process for a table's field: -1 once stored,
// with the summary word.
void MarkFieldModified(int16_t table, int16_t field) { MarkOneFieldModified(table, field); }

void ForEachSubrecord(Handle buffer, void (*visit)(Handle definition, Handle subrecord), Handle definition) {
    RecordBuffer* header = Header(buffer);
    for (int16_t f = 1; f <= header->fieldCount; ++f) {
        if (!IsSubtableSlot(buffer, f)) continue;
        Handle sub = SubtableOfField(definition, f);
        for (Handle h = Separate(buffer, f); h; h = Header(h)->nextSubrecord) visit(sub, h);
        header = Header(buffer);
    }
}

} // namespace

Handle CurrentSubrecordOf(Handle definition, int16_t field) {
    uint8_t* word = CurrentSubrecordWord(definition, field);
    return word ? HandleAt(word) : 0;
}

void SetCurrentSubrecordOf(Handle definition, int16_t field, Handle subrecord) {
    if (uint8_t* word = CurrentSubrecordWord(definition, field)) std::memcpy(word, &subrecord, 4);
}

void NewRecordBuffer(Handle definition, Handle* out, uint8_t resetSubtables) {
    *out = 0;
    int16_t fields = FieldCountIn(definition);
    int16_t dataSize = DefinitionDataSize(definition);
    if (dataSize < 0) dataSize = 0;
    RecordBufferBlocks blocks;
    if (!TakeRecordBufferBlocks(dataSize, fields, &blocks)) {
        gUtil.LastToolboxError = memFullErr;
        return;
    }
    Handle buffer = blocks.buffer, slots = blocks.slots, handles = blocks.handles;
    std::memset(HeldBlockData(buffer), 0, size_t(kRecordBufferHeaderSize + dataSize));
    std::memset(HeldBlockData(handles), 0, size_t(4 * fields));
    // Nothing in the loop allocates: the slots and the definition are
    // resolved once, and each field's descriptor gives both its type and its
    // offset.
    FieldSlot* slotArray = HeldBlockDataAs<FieldSlot>(slots);
    const uint8_t* structure = TbxDeref(definition);
    for (int16_t f = 1; f <= fields; ++f) {
        const uint8_t* descriptor = structure + kFieldDescriptorOffset + kFieldDescriptorSize * (f - 1);
        int32_t offset;
        std::memcpy(&offset, descriptor + kFieldDataOffset, 4);
        slotArray[f - 1] = FieldSlot{descriptor[kFieldType], 0, int16_t(offset)};
    }
    RecordBuffer* header = Header(buffer);
    header->fieldCount = fields;
    header->hasSeparateData = structure[8];
    header->hasSubtables = structure[9];
    header->dataSize = dataSize;
    header->packedDataSize = dataSize;
    std::memset(header->changedFields, 0xFF, sizeof header->changedFields);
    SetFlag(header->modifiedFields, 0);
    header->separateHandles = handles;
    header->fieldSlots = slots;
    *out = buffer;
    if (resetSubtables) ResetSubtableStates(definition);
}

namespace {
bool GivePlainBufferBlocks(Handle buffer, const RecordBuffer* header);

// Whether no field holds anything outside the buffer's own blocks: no
// separate handle and no subtable chains. One look at each block (nothing
// here allocates) spares the freeing of a plain record a lookup per field.
bool HoldsNothingOutside(const RecordBuffer* header) {
    int16_t fields = header->fieldCount;
    if (fields <= 0) return true;
    const FieldSlot* slots = HeldBlockDataAs<FieldSlot>(header->fieldSlots);
    const Handle* separates = HeldBlockDataAs<Handle>(header->separateHandles);
    if (!slots || !separates) return false;
    for (int16_t f = 0; f < fields; ++f)
        if (separates[f] || slots[f].storedType == kFieldSubtableType) return false;
    return true;
}
} // namespace

void FreeRecordBuffer(Handle definition, Handle buffer) {
    if (!buffer) return;
    RecordBuffer* header = Header(buffer);
    Handle saved = header->savedCopy;
    header->savedCopy = 0;
    if (IsRealCopy(saved)) FreeRecordBuffer(definition, saved);
    if (saved == kStubSavedCopy || saved == kStubSavedCopyOther) {
        CacheRelease(buffer);
        return;
    }
    header = Header(buffer);
    // A record loaded only to be read holds nothing outside its three
    // blocks: they go back with the sizes read where the blocks lie.
    if (GivePlainBufferBlocks(buffer, header)) return;
    int16_t fields = HoldsNothingOutside(header) ? int16_t(0) : header->fieldCount;
    for (int16_t f = 1; f <= fields; ++f) {
        // Looked up again for each field: a release may move the blocks.
        header = Header(buffer);
        if (HeldBlockDataAs<FieldSlot>(header->fieldSlots)[f - 1].storedType == kFieldSubtableType) {
            Handle sub = SubtableOfField(definition, f);
            Handle all = Separate(buffer, f);
            Separate(buffer, f) = 0;
            FreeChain(sub, all, false);
            if (IsDefinition(definition)) {
                Handle deleted = InlineWord(buffer, f, 1);
                SetInlineWord(buffer, f, 1, 0);
                FreeChain(sub, deleted, true);
            }
            continue;
        }
        if (HeldBlockDataAs<Handle>(header->separateHandles)[f - 1]) FreeSeparate(buffer, f);
    }
    header = Header(buffer);
    GiveRecordBufferBlocks(RecordBufferBlocks{buffer, header->fieldSlots, header->separateHandles});
}

namespace {

// A few shapes at once: a scan over one table needs one, a relation or a
// record loaded beside its saved copy a second or third.
constexpr int kKeptShapes = 4;

struct KeptBlocks {
    RecordBufferBlocks blocks;
    int32_t dataSize = 0;
    int32_t fields = 0;
};
KeptBlocks gKept[kKeptShapes];

void ReleaseBlocks(const RecordBufferBlocks& blocks) {
    if (blocks.buffer) CacheRelease(blocks.buffer);
    if (blocks.slots) CacheRelease(blocks.slots);
    if (blocks.handles) CacheRelease(blocks.handles);
}

} // namespace

bool TakeRecordBufferBlocks(int32_t dataSize, int32_t fields, RecordBufferBlocks* out) {
    for (KeptBlocks& kept : gKept) {
        if (!kept.blocks.buffer || kept.dataSize != dataSize || kept.fields != fields) continue;
        *out = kept.blocks;
        kept = KeptBlocks{};
        return true;
    }
    RecordBufferBlocks made{CacheAllocate(kRecordBufferHeaderSize + dataSize, kRecordBufferKind),
                            CacheAllocate(4 * fields, kRecordBufferKind), CacheAllocate(4 * fields, kRecordBufferKind)};
    if (!made.buffer || !made.slots || !made.handles) {
        ReleaseBlocks(made);
        *out = RecordBufferBlocks{};
        return false;
    }
    *out = made;
    return true;
}

namespace {
// The freeing of a buffer whose fields hold nothing outside its blocks,
// when a place to keep them is free and all three are live blocks of the
// area: each block is looked up once and its size read in its header,
// which is what GiveRecordBufferBlocks would find. False, nothing done,
// for any other buffer.
bool GivePlainBufferBlocks(Handle buffer, const RecordBuffer* header) {
    KeptBlocks* free = nullptr;
    for (KeptBlocks& kept : gKept)
        if (!kept.blocks.buffer) free = &kept;
    if (!free) return false;
    Handle slots = header->fieldSlots, handles = header->separateHandles;
    int16_t fields = header->fieldCount;
    if (!IsCacheHandle(buffer) || !IsCacheHandle(slots) || !IsCacheHandle(handles) || !gCache.base) return false;
    const uint8_t* slotData = HeldBlockData(slots);
    const uint8_t* handleData = HeldBlockData(handles);
    // The header the caller read is the buffer's block.
    const uint8_t* bufferData = reinterpret_cast<const uint8_t*>(header);
    // Alphas with blocks of their own are the only separate data taken
    // here: the blocks go to the alpha keep once the buffer's are settled.
    bool alphaBlocks = false;
    if (fields > 0) {
        const FieldSlot* slotArray = reinterpret_cast<const FieldSlot*>(slotData);
        const Handle* separates = reinterpret_cast<const Handle*>(handleData);
        for (int16_t f = 0; f < fields; ++f) {
            if (!separates[f] && slotArray[f].storedType != kFieldSubtableType) continue;
            if (slotArray[f].storedType != kFieldAlpha) return false;
            alphaBlocks = true;
        }
    }
    int32_t slotBytes = CacheBlockHeaderOf(const_cast<uint8_t*>(slotData))->size;
    int32_t bufferBytes = CacheBlockHeaderOf(const_cast<uint8_t*>(bufferData))->size;
    int32_t handleBytes = CacheBlockHeaderOf(const_cast<uint8_t*>(handleData))->size;
    if (slotBytes < 0 || bufferBytes < kRecordBufferHeaderSize || (slotBytes & 3) || handleBytes != slotBytes)
        return false;
    for (int16_t f = 0; alphaBlocks && f < fields; ++f) {
        // Looked up again for each field, as the general way does.
        Handle& separate = HeldBlockDataAs<Handle>(handles)[f];
        if (!separate) continue;
        Handle h = separate;
        separate = 0;
        GiveAlphaBlock(h);
    }
    // As the size reads of the general way leave it.
    gUtil.LastToolboxError = noErr;
    free->blocks = RecordBufferBlocks{buffer, slots, handles};
    free->dataSize = bufferBytes - kRecordBufferHeaderSize;
    free->fields = slotBytes / 4;
    return true;
}
} // namespace

void GiveRecordBufferBlocks(const RecordBufferBlocks& blocks) {
    KeptBlocks* free = nullptr;
    for (KeptBlocks& kept : gKept)
        if (!kept.blocks.buffer) free = &kept;
    // Only cache blocks are kept (a toolbox handle the area fell back on
    // goes back at once), and only blocks of sizes a new buffer asks for.
    bool whole = free && blocks.buffer && blocks.slots && blocks.handles;
    int32_t slotBytes = whole ? CacheBlockTotalSize(blocks.slots) - 16 : -1;
    int32_t bufferBytes = whole ? CacheBlockTotalSize(blocks.buffer) - 16 : -1;
    if (slotBytes < 0 || bufferBytes < kRecordBufferHeaderSize || (slotBytes & 3) ||
        CacheBlockTotalSize(blocks.handles) - 16 != slotBytes) {
        ReleaseBlocks(blocks);
        return;
    }
    free->blocks = blocks;
    free->dataSize = bufferBytes - kRecordBufferHeaderSize;
    free->fields = slotBytes / 4;
}

int32_t ReleaseKeptRecordBufferBlocks() {
    int32_t freed = 0;
    for (KeptAlphaBlock& kept : gKeptAlpha) {
        if (!kept.block) continue;
        freed += CacheBlockTotalSize(kept.block);
        CacheRelease(kept.block);
        kept = KeptAlphaBlock{};
    }
    for (KeptBlocks& kept : gKept) {
        if (!kept.blocks.buffer) continue;
        freed += CacheBlockTotalSize(kept.blocks.buffer) + CacheBlockTotalSize(kept.blocks.slots) +
                 CacheBlockTotalSize(kept.blocks.handles);
        ReleaseBlocks(kept.blocks);
        kept = KeptBlocks{};
    }
    return freed;
}

void ForgetKeptRecordBufferBlocks() {
    for (KeptBlocks& kept : gKept) kept = KeptBlocks{};
    for (KeptAlphaBlock& kept : gKeptAlpha) kept = KeptAlphaBlock{};
}

namespace {
// A fixed-width field read where its type is the one stored: the bytes
// copied straight from the inline data of the buffer's bytes at hand.
bool DeliverFixed(const uint8_t* bytes, const FieldSlot& slot, uint8_t type, TypedValue* value) {
    int32_t width = FixedWidth(type);
    // A subtable field's inline words are chain heads, no value.
    if (slot.storedType != type || width < 0 || type == kFieldSubtableType) return false;
    const uint8_t* p = bytes + kRecordBufferHeaderSize + slot.offset;
    SetType(value, type);
    if (type == kFieldReal) Put<double>(value, 2, StoredReal(p));
    else std::memcpy(interp::Bytes(value) + 2, p, size_t(width));
    return true;
}
} // namespace

void GetFieldValue(Handle definition, Handle buffer, int16_t field, TypedValue* value) {
    // The buffer and its slots are looked up once; nothing here allocates
    // before the value is delivered.
    const uint8_t* bytes = HeldBlockData(buffer);
    const RecordBuffer* header = reinterpret_cast<const RecordBuffer*>(bytes);
    bool inBuffer = field >= 1 && field <= header->fieldCount;
    FieldSlot slot{};
    if (inBuffer) slot = HeldBlockDataAs<FieldSlot>(header->fieldSlots)[field - 1];
    uint8_t type = inBuffer ? slot.storedType : uint8_t(kFieldAlpha);
    if (IsDefinition(definition) && field >= 1) {
        // The count and the field's descriptor from one look at the
        // definition (every field read of every record comes here).
        const uint8_t* structure = TbxDeref(definition);
        int16_t fields;
        std::memcpy(&fields, structure + kDefinitionFieldCount, 2);
        if (field <= fields) type = structure[kFieldDescriptorOffset + kFieldDescriptorSize * (field - 1) + kFieldType];
    }
    if (!inBuffer) {
        EmptyValue(type, value);
        return;
    }
    if (DeliverFixed(bytes, slot, type, value)) return;
    if (slot.storedType == type) Deliver(buffer, field, type, value);
    else Convert(buffer, field, type, value);
}

void MakePendingSavedCopy(Handle definition, Handle buffer) {
    if (Header(buffer)->savedCopy != kPendingSavedCopy) return;
    Header(buffer)->savedCopy = 0;
    Handle copy = 0;
    CopyRecordBuffer(definition, buffer, &copy, 0, 0);
    Header(buffer)->savedCopy = copy;
}

namespace {

// Whether a copy of the buffer would be the copy of an empty buffer the
// definition makes: every slot, separate handle and inline byte as
// NewRecordBuffer leaves them, and the marks a copy takes over still set.
// What a copy reads of a buffer is nothing else (its saved copy is null
// where this is asked).
bool IsFreshBuffer(Handle definition, Handle buffer) {
    if (!IsDefinition(definition)) return false;
    const uint8_t* bytes = HeldBlockData(buffer);
    const RecordBuffer* header = reinterpret_cast<const RecordBuffer*>(bytes);
    // Nothing here allocates: the definition is read in place throughout.
    const uint8_t* structure = TbxDeref(definition);
    int16_t fields = Word(structure + kDefinitionFieldCount);
    int16_t dataSize = Word(structure + kDefinitionDataSize);
    if (dataSize < 0) dataSize = 0;
    if (header->fieldCount != fields || header->dataSize != dataSize || header->needsRepacking) return false;
    for (int bit : {0, kSelectedSubrecordBit, kCurrentSubrecordBit})
        if (!TestFlag(header->changedFields, bit)) return false;
    const FieldSlot* slots = HeldBlockDataAs<FieldSlot>(header->fieldSlots);
    const Handle* separates = HeldBlockDataAs<Handle>(header->separateHandles);
    if (fields > 0 && (!slots || !separates)) return false;
    for (int16_t f = 1; f <= fields; ++f) {
        const uint8_t* descriptor = structure + kFieldDescriptorOffset + kFieldDescriptorSize * (f - 1);
        int32_t offset;
        std::memcpy(&offset, descriptor + kFieldDataOffset, 4);
        const FieldSlot& slot = slots[f - 1];
        if (separates[f - 1] || slot.storedType != descriptor[kFieldType] || slot.separate ||
            slot.offset != int16_t(offset))
            return false;
    }
    const uint8_t* data = bytes + kRecordBufferHeaderSize;
    int16_t i = 0;
    for (; i + 8 <= dataSize; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word) return false;
    }
    for (; i < dataSize; ++i)
        if (data[i]) return false;
    return true;
}

// Makes a fresh saved copy now: the copy of an empty buffer, as the first
// change would have made it.
void MakeFreshSavedCopy(Handle definition, Handle buffer) {
    if (Header(buffer)->savedCopy != kFreshSavedCopy) return;
    Header(buffer)->savedCopy = 0;
    Handle empty = 0, copy = 0;
    NewRecordBuffer(definition, &empty, 0);
    if (empty) {
        CopyRecordBuffer(definition, empty, &copy, 0, 0);
        FreeRecordBuffer(definition, empty);
    }
    Header(buffer)->savedCopy = copy;
}

} // namespace

void GetOldFieldValue(Handle definition, Handle buffer, int16_t field, TypedValue* value) {
    MakePendingSavedCopy(definition, buffer);
    MakeFreshSavedCopy(definition, buffer);
    Handle saved = Header(buffer)->savedCopy;
    if (saved == kStubSavedCopyOther) Header(buffer)->savedCopy = saved = kStubSavedCopy;
    GetFieldValue(definition, IsRealCopy(saved) ? saved : buffer, field, value);
}

void SetFieldValue(Handle definition, Handle buffer, int16_t field, const TypedValue* value) {
    int16_t f = field < 0 ? int16_t(-field) : field;
    if (field > 0 && IsDefinition(definition)) {
        // The table and the field count from one look at the definition
        // (every field a method or an import sets comes here).
        const uint8_t* structure = TbxDeref(definition);
        int16_t table = Word(structure + kDefinitionTableNumber);
        int16_t fields = Word(structure + kDefinitionFieldCount);
        if (table < 1) table = FindTableOfHandle(definition);
        if (TableContext* context = GetTableContext(table)) context->modified = 1;
        if (field <= fields) MarkFieldModified(table, field);
    }
    // The copy is the record as it was before this change.
    if (Header(buffer)->savedCopy == kPendingSavedCopy) MakePendingSavedCopy(definition, buffer);
    if (field > 0 && !Header(buffer)->savedCopy && IsFreshBuffer(definition, buffer)) {
        Header(buffer)->savedCopy = kFreshSavedCopy;
    } else if (field > 0 && !Header(buffer)->savedCopy) {
        Handle copy = 0;
        CopyRecordBuffer(definition, buffer, &copy, 0, 0);
        Header(buffer)->savedCopy = copy;
    }
    if (f < 1 || f > kMaximumStoredFields) return;
    SetFlag(Header(buffer)->changedFields, f);
    SetFlag(Header(buffer)->modifiedFields, f);
    if (f > Header(buffer)->fieldCount) {
        GrowRecordBuffers(definition, buffer, f, value, 0);
        return;
    }
    // The field's type from one look at the definition.
    const uint8_t storedType = Slot(buffer, f).storedType;
    uint8_t type = storedType;
    if (IsDefinition(definition)) {
        const uint8_t* structure = TbxDeref(definition);
        if (f <= Word(structure + kDefinitionFieldCount))
            type = structure[kFieldDescriptorOffset + kFieldDescriptorSize * (f - 1) + kFieldType];
    }
    if (storedType != type && !StoreFieldValueData(buffer, f, type, value)) return;
    StoreByType(buffer, f, type, value);
}

Handle GetSubrecordsOfField(Handle, Handle buffer, int16_t field) {
    return IsSubtableSlot(buffer, field) ? InlineWord(buffer, field, 0) : 0;
}

void SetSubrecordsOfField(Handle, Handle buffer, int16_t field, Handle head) {
    if (IsSubtableSlot(buffer, field)) SetInlineWord(buffer, field, 0, head);
}

Handle GetSubtableFieldExtra(Handle, Handle buffer, int16_t field) {
    return IsSubtableSlot(buffer, field) ? InlineWord(buffer, field, 1) : 0;
}

void SetSubtableFieldExtra(Handle, Handle buffer, int16_t field, Handle head) {
    if (IsSubtableSlot(buffer, field)) SetInlineWord(buffer, field, 1, head);
}

void GrowRecordBuffers(Handle definition, Handle buffer, int16_t count, const TypedValue* value, int16_t kind) {
    int16_t old = Header(buffer)->fieldCount;
    if (count <= old || count > kMaximumStoredFields) return;
    if (!ResizeChecked(Header(buffer)->fieldSlots, 4 * count) ||
        !ResizeChecked(Header(buffer)->separateHandles, 4 * count))
        return;
    for (int16_t f = int16_t(old + 1); f <= count; ++f) {
        bool last = f == count;
        uint8_t type = IsDefinition(definition) && f <= FieldCountIn(definition) ? DefinitionType(definition, f)
                                                                                   : (last ? value->type : uint8_t(kFieldAlpha));
        RecordBuffer* header = Header(buffer);
        ClearFlag(header->changedFields, f);
        ClearFlag(header->modifiedFields, f);
        Separate(buffer, f) = 0;
        Slot(buffer, f) = FieldSlot{type, 0, int16_t(header->dataSize)};
        Header(buffer)->fieldCount = f;
        if (type == kFieldAlpha && last) {
            const uint8_t* text = interp::Bytes(value) + 2;
            Handle h = CacheAllocate(text[0] + 1, 8);
            if (h) {
                std::memcpy(HeldBlockData(h), text, size_t(text[0]) + 1);
                Separate(buffer, f) = h;
                Slot(buffer, f).separate = 1;
            }
            if (AppendInline(buffer, 2) < 0) return;
            Header(buffer)->needsRepacking = 1;
            continue;
        }
        int32_t width = InlineWidth(type, 0);
        if (width > 0 && AppendInline(buffer, width) < 0) return;
        if (!last) continue;
        if (type == kFieldSubtableType) {
            Handle h = Get<Handle>(value, 2);
            if (kind == 1) SetInlineWord(buffer, f, 0, h);
            else if (kind == 2) SetInlineWord(buffer, f, 1, h);
            else Separate(buffer, f) = h;
        } else if (IsSeparateType(type)) {
            Handle h = Get<Handle>(value, 4);
            Separate(buffer, f) = h;
            Slot(buffer, f).separate = h ? 1 : 0;
            Header(buffer)->hasSeparateData = 1;
        } else {
            StoreByType(buffer, f, type, value);
        }
    }
    SetFlag(Header(buffer)->changedFields, count);
    SetFlag(Header(buffer)->modifiedFields, count);
}

namespace {

constexpr int32_t kFieldBitmapBytes = int32_t(sizeof(RecordBuffer::changedFields));

// The fixed-width fields that both buffers hold under the definition's type,
// copied as reading each from the source and storing it in the copy would
// (a real through its 64-bit value), marking them in done. Nothing here
// allocates, so each buffer is resolved once for all of them.
void CopyFixedFields(Handle definition, Handle source, Handle copy, uint8_t* done) {
    uint8_t* from = HeldBlockData(source);
    uint8_t* to = HeldBlockData(copy);
    const RecordBuffer* fromHeader = reinterpret_cast<const RecordBuffer*>(from);
    RecordBuffer* toHeader = reinterpret_cast<RecordBuffer*>(to);
    int16_t fields = std::min({FieldCountIn(definition), fromHeader->fieldCount, toHeader->fieldCount});
    if (fields <= 0) return;
    const FieldSlot* fromSlots = HeldBlockDataAs<FieldSlot>(fromHeader->fieldSlots);
    const FieldSlot* toSlots = HeldBlockDataAs<FieldSlot>(toHeader->fieldSlots);
    for (int16_t f = 1; f <= fields; ++f) {
        uint8_t type = DefinitionType(definition, f);
        int32_t width = FixedWidth(type);
        const FieldSlot& in = fromSlots[f - 1];
        const FieldSlot& out = toSlots[f - 1];
        if (width < 0 || type == kFieldSubtableType || in.storedType != type || out.storedType != type) continue;
        const uint8_t* p = from + kRecordBufferHeaderSize + in.offset;
        uint8_t* q = to + kRecordBufferHeaderSize + out.offset;
        if (type == kFieldReal) DoubleToMacExtended(StoredReal(p), q);
        else std::memcpy(q, p, size_t(width));
        SetFlag(toHeader->changedFields, f);
        SetFlag(toHeader->modifiedFields, f);
        SetFlag(done, f);
    }
}

// An alpha field both buffers hold as alpha, copied as delivering its value
// and storing it under the negative field number would (the same text, the
// same marks), without the value in between: the copy of a record saved is
// taken twice for each save.
bool CopyAlphaField(Handle source, Handle copy, int16_t field) {
    if (field > kMaximumStoredFields || field > Header(source)->fieldCount || field > Header(copy)->fieldCount)
        return false;
    if (Slot(source, field).storedType != kFieldAlpha || Slot(copy, field).storedType != kFieldAlpha) return false;
    uint8_t text[256];
    ReadAlphaText(source, field, text);
    SetFlag(Header(copy)->changedFields, field);
    SetFlag(Header(copy)->modifiedFields, field);
    StoreAlpha(copy, field, text);
    return true;
}

} // namespace

void CopyRecordBuffer(Handle definition, Handle buffer, Handle* out, uint8_t copySubrecords, uint8_t copySeparate) {
    *out = 0;
    if (!IsDefinition(definition)) return;
    Handle copy = 0;
    NewRecordBuffer(definition, &copy, 0);
    if (!copy) return;
    for (int bit : {0, kSelectedSubrecordBit, kCurrentSubrecordBit}) {
        if (TestFlag(Header(buffer)->changedFields, bit)) SetFlag(Header(copy)->changedFields, bit);
        else ClearFlag(Header(copy)->changedFields, bit);
    }
    Handle saved = Header(buffer)->savedCopy;
    if (saved == kStubSavedCopyOther) saved = kStubSavedCopy;
    if (IsRealCopy(saved)) {
        Handle savedCopy = 0;
        CopyRecordBuffer(definition, saved, &savedCopy, 0, 0);
        Header(copy)->savedCopy = savedCopy;
    } else if (saved != kPendingSavedCopy) {
        Header(copy)->savedCopy = saved;
    }
    int16_t fields = FieldCountIn(definition);
    uint8_t copied[kFieldBitmapBytes] = {};
    CopyFixedFields(definition, buffer, copy, copied);
    for (int16_t f = 1; f <= fields; ++f) {
        if (TestFlag(copied, f)) continue;
        uint8_t type = DefinitionType(definition, f);
        TypedValue value;
        if (IsSeparateType(type)) {
            if (!copySeparate) continue;
            GetFieldValue(definition, buffer, f, &value);
            Handle h = Get<Handle>(&value, 4);
            Handle duplicate = 0;
            if (h) {
                CloneHandle(h, &duplicate);
                if (!duplicate) continue;
            }
            Put<Handle>(&value, 4, duplicate);
            SetFieldValue(definition, copy, int16_t(-f), &value);
            continue;
        }
        if (type == kFieldSubtableType) {
            if (!copySubrecords || !IsSubtableSlot(buffer, f)) continue;
            Handle sub = SubtableOfField(definition, f);
            Handle current = 0;
            if (uint8_t* word = CurrentSubrecordWord(definition, f)) current = HandleAt(word);
            for (Handle h = Separate(buffer, f); h; h = Header(h)->nextSubrecord) {
                ClearFlag(Header(h)->changedFields, kSelectedSubrecordBit);
                ClearFlag(Header(h)->changedFields, kCurrentSubrecordBit);
            }
            for (Handle h = InlineWord(buffer, f, 0); h; h = Header(h)->nextSelectedSubrecord) {
                SetFlag(Header(h)->changedFields, kSelectedSubrecordBit);
                if (h == current) SetFlag(Header(h)->changedFields, kCurrentSubrecordBit);
            }
            Handle deletedTail = 0;
            for (Handle h = InlineWord(buffer, f, 1); h; h = Header(h)->nextSubrecord) {
                Handle c = 0;
                CopyRecordBuffer(sub, h, &c, 1, 1);
                if (!c) break;
                if (deletedTail) Header(deletedTail)->nextSubrecord = c;
                else SetInlineWord(copy, f, 1, c);
                deletedTail = c;
            }
            Handle allTail = 0, selectedTail = 0;
            for (Handle h = Separate(buffer, f); h; h = Header(h)->nextSubrecord) {
                Handle c = 0;
                CopyRecordBuffer(sub, h, &c, 1, 1);
                if (!c) break;
                if (allTail) Header(allTail)->nextSubrecord = c;
                else Separate(copy, f) = c;
                allTail = c;
                if (TestFlag(Header(c)->changedFields, kSelectedSubrecordBit)) {
                    if (selectedTail) Header(selectedTail)->nextSelectedSubrecord = c;
                    else SetInlineWord(copy, f, 0, c);
                    selectedTail = c;
                }
            }
            continue;
        }
        if (type == kFieldAlpha && CopyAlphaField(buffer, copy, f)) continue;
        GetFieldValue(definition, buffer, f, &value);
        SetFieldValue(definition, copy, int16_t(-f), &value);
    }
    // A pending saved copy of the buffer is the buffer as it stands, so the
    // copy's is the copy as it stands: marked once the fields are in, as
    // storing them would make it.
    if (saved == kPendingSavedCopy) Header(copy)->savedCopy = kPendingSavedCopy;
    *out = copy;
}

void MarkAllFieldFlags(Handle definition, Handle buffer) {
    if (!buffer) return;
    std::memset(Header(buffer)->changedFields, 0xFF, 64);
    std::memset(Header(buffer)->modifiedFields, 0xFF, 64);
    ForEachSubrecord(buffer, [](Handle sub, Handle h) { MarkAllFieldFlags(sub, h); }, definition);
}

void ClearSecondFieldFlags(Handle, Handle buffer) {
    if (!buffer) return;
    // Asked for every line a list draws: bits 1 to the field count are
    // cleared a byte at a time, bit 0 and the bits past the last field kept.
    RecordBuffer* header = Header(buffer);
    const int32_t last = std::min<int32_t>(header->fieldCount, int32_t(sizeof header->modifiedFields) * 8 - 1);
    if (last < 1) return;
    uint8_t* bits = header->modifiedFields;
    const int32_t lastByte = last >> 3;
    const uint8_t above = uint8_t(0xFF << ((last & 7) + 1)); // the bits of the last byte past the last field
    if (lastByte == 0) {
        bits[0] &= uint8_t(above | 1);
        return;
    }
    bits[0] &= 1;
    std::memset(bits + 1, 0, size_t(lastByte - 1));
    bits[lastByte] &= above;
}

void ClearModifiedFieldFlags(Handle definition, Handle buffer) {
    ClearSecondFieldFlags(definition, buffer);
    if (ProcessRecord* process = CurrentProcessRecord()) process->modificationWord = 0;
}

bool AnyFieldFlagSet(Handle buffer, Handle definition) {
    if (!buffer) return false;
    int16_t count = Header(buffer)->fieldCount;
    for (int16_t f = 1; f <= count; ++f)
        if (TestFlag(Header(buffer)->changedFields, f)) return true;
    for (int16_t f = 1; f <= count; ++f) {
        if (!IsSubtableSlot(buffer, f)) continue;
        Handle sub = SubtableOfField(definition, f);
        for (Handle h = Separate(buffer, f); h; h = Header(h)->nextSubrecord)
            if (AnyFieldFlagSet(h, sub)) return true;
    }
    return false;
}

void ResetSubtableStates(Handle definition) {
    if (!IsDefinition(definition)) return;
    // Every load comes here: the count and the field types are read in
    // place from the definition looked up once (again after a subtable
    // field, whose work may move blocks), and only a subtable field is
    // looked at further.
    const uint8_t* structure = TbxDeref(definition);
    int16_t fields;
    std::memcpy(&fields, structure + kDefinitionFieldCount, 2);
    const uint8_t* types = structure + kFieldDescriptorOffset + kFieldType;
    for (int16_t f = 1; f <= fields; ++f) {
        if (types[kFieldDescriptorSize * (f - 1)] != kFieldSubtableType) continue;
        Handle sub = SubtableOfField(definition, f);
        if (sub) {
            if (uint8_t* word = CurrentSubrecordWord(definition, f)) std::memset(word, 0, 4);
            ResetSubtableStates(sub);
        }
        types = TbxDeref(definition) + kFieldDescriptorOffset + kFieldType;
    }
}

void RestoreCurrentSubrecords(Handle definition, Handle buffer) {
    if (!IsDefinition(definition) || !buffer) return;
    int16_t fields = Header(buffer)->fieldCount;
    for (int16_t f = 1; f <= fields; ++f) {
        Handle sub = SubtableOfField(definition, f);
        if (!sub || !IsSubtableSlot(buffer, f)) continue;
        for (Handle h = InlineWord(buffer, f, 0); h; h = Header(h)->nextSelectedSubrecord) {
            if (!TestFlag(Header(h)->changedFields, kCurrentSubrecordBit)) continue;
            if (uint8_t* word = CurrentSubrecordWord(definition, f)) std::memcpy(word, &h, 4);
            RestoreCurrentSubrecords(sub, h);
            break;
        }
    }
}
