// Releasing, copying, measuring and converting the language's values.
//
// Every allocation here goes through the no-grow wrappers: a copy that runs
// out of memory fails quietly (the value becomes undefined, the error stays
// in LastToolboxError) and never sets off the memory-shortage callback's
// last resort from inside a value copy.
#include "engine/core/Values.h"

#include "engine/lang/CompiledCode.h"
#include "engine/core/Variables.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/services/text/TextHelpers.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Numerics.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// Fields are copied with memcpy because an offset need not suit the field's alignment. Offsets
// count from the start of the value, so the type and kind bytes are part of the distance.
template <typename T> T Get(const TypedValue* v, int offset) {
    T field;
    std::memcpy(&field, reinterpret_cast<const uint8_t*>(v) + offset, sizeof field);
    return field;
}
template <typename T> void Put(TypedValue* v, int offset, T field) {
    std::memcpy(reinterpret_cast<uint8_t*>(v) + offset, &field, sizeof field);
}
template <typename T> T Read(const uint8_t* p) {
    T field;
    std::memcpy(&field, p, sizeof field);
    return field;
}
template <typename T> void Write(uint8_t* p, T field) { std::memcpy(p, &field, sizeof field); }

Handle BlockOf(const TypedValue* v) { return Get<Handle>(v, kValueBlockHandle); }
int32_t CountOf(const TypedValue* v) { return Get<int32_t>(v, kValuePayload); }
// A null handle measures 0, so the callers that clamp a length or a count to the block need no
// null test of their own.
int32_t SizeOf(Handle h) { return h ? TbxGetHandleSize(h) : 0; }

// The elements of an array block that hold a handle each: count + 1 of
// them, but never more than the block holds.
int32_t ElementCount(const TypedValue* v, int32_t stride) {
    int32_t inBlock = SizeOf(BlockOf(v)) / stride;
    // The sum is made in 64 bits so that the highest long as a count cannot wrap. With a stride of
    // 4, a count of 5 and a block of 20 bytes give min(6, 5) = 5 elements; a negative count gives
    // 0 or less and ends as 0.
    int64_t counted = int64_t(CountOf(v)) + 1;
    return int32_t(std::max<int64_t>(0, std::min<int64_t>(counted, inBlock)));
}

// Where an element's handle sits: text arrays keep a length in front of it.
int32_t HandleStride(uint8_t type) { return type == kTextArray ? kTextElementSize : 4; }
int32_t HandleAt(uint8_t type) { return type == kTextArray ? 2 : 0; }

// Two-dimensional arrays belong neither here nor among the plain arrays: their elements are whole
// short values, which have to be disposed of, copied and measured one by one through the public
// functions.
bool IsHandleArray(uint8_t type) { return type == kTextArray || type == kPictureArray || type == kBlobArray; }
// Arrays whose element block holds no handles of their own.
bool IsPlainArray(uint8_t type) {
    return (type >= kRealArray && type <= kDateArray) || (type >= kPointerArray && type <= kBooleanArray) ||
           type == kEightByteArray || type == kTimeArray;
}

// Only the short form's payload is zeroed and the kind byte stays as it was. The zeroed handles
// are what makes a second disposal of the same value harmless.
void ClearToUndefined(TypedValue* v) {
    v->type = kUndefinedValue;
    std::memset(v->payload, 0, kShortValueSize - 2);
}

// A value of the short form, widened for the operations on whole records.
TypedValue FromShort(const uint8_t* row) {
    // The bytes past the short form are zero, so an operation on the whole record finds nothing
    // left over from the stack there.
    TypedValue v{};
    std::memcpy(&v, row, kShortValueSize);
    return v;
}

// A composite value is duplicated as it stands: the copy shares the record
// and its sub-handles with the original, as callers expect. Each such copy
// is counted here against the record, and a disposal frees the record only
// when no other copy holds it, so that disposing both never frees twice.
struct CompositeShares {
    std::unordered_map<Handle, int32_t> extraHolders;
};
// Holds, for each shared record, the number of holders beyond the first. A record with a single
// holder has no entry, and DisposeComposite relies on that to know when to free.
CompositeShares gCompositeShares;

void ShareComposite(Handle record) {
    if (record) ++gCompositeShares.extraHolders[record];
}

// With one duplicate made, the count is 1: the first disposal brings it to 0, drops the entry and
// returns with the record intact; the second finds no entry and frees the record with its
// sub-handles.
void DisposeComposite(Handle record) {
    if (!record) return;
    auto shared = gCompositeShares.extraHolders.find(record);
    if (shared != gCompositeShares.extraHolders.end()) {
        if (--shared->second == 0) gCompositeShares.extraHolders.erase(shared);
        return;
    }
    int32_t size = TbxGetHandleSize(record);
    // The fixed part is 12 bytes: a count at 2, two handles at 4 and 8, then the listed handles. A
    // shorter record is freed without looking inside it.
    if (size >= 12) {
        const uint8_t* p = TbxDeref(record);
        // The stored count is held to what the block has room for: a record of 20 bytes that
        // claims 5 handles gives min(5, (20 - 12) / 4) = 2. The pointer is used only here; the
        // loops dereference the record again after each disposal.
        int32_t listed = std::min<int32_t>(Read<int16_t>(p + 2), (size - 12) / 4);
        for (int32_t i = 0; i < listed; ++i)
            if (Handle h = Read<Handle>(TbxDeref(record) + 12 + 4 * i)) TbxDisposeHandle(h);
        for (int offset : {4, 8})
            if (Handle h = Read<Handle>(TbxDeref(record) + offset)) TbxDisposeHandle(h);
    }
    TbxDisposeHandle(record);
}

void DisposeRows(Handle rows, int32_t count) {
    // The block ends up unlocked whatever its state was before. Both callers dispose of it
    // straight afterwards, so no state is saved.
    TbxLockHandle(rows);
    for (int32_t i = 0; i < count; ++i) {
        TypedValue row = FromShort(TbxDeref(rows) + i * kShortValueSize);
        DisposeValue(&row);
        // The row is a copy, so its cleared form is written back; otherwise the block would go on
        // naming handles that have been freed.
        std::memcpy(TbxDeref(rows) + i * kShortValueSize, &row, kShortValueSize);
    }
    TbxUnlockHandle(rows);
}

// The string of an alpha, text or string value, cut to at most `limit`
// characters (never splitting a double-byte character).
void CharactersOf(const TypedValue* v, uint8_t* out, int16_t limit) {
    // Set first, so that a value of any other type, a null text handle or a length of 0 or less
    // gives an empty string.
    out[0] = 0;
    switch (v->type) {
    case kAlphaValue: std::memcpy(out, v->payload, size_t(v->payload[0]) + 1); break;
    case kStringValue: {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(v) + kValueStringText;
        // The string is copied whole and cut only at the end, so the buffer needs room for 256
        // bytes however small the limit is.
        std::memcpy(out, s, size_t(s[0]) + 1);
        break;
    }
    case kTextValue: {
        Handle h = Get<Handle>(v, kValueTextHandle);
        int32_t length = std::min<int32_t>(Get<int16_t>(v, kValuePayload), 255);
        // The stored length and the real size of the block may differ, and the smaller one counts:
        // a length of 40 over a block of 12 bytes copies 12.
        length = std::min(length, SizeOf(h));
        if (length <= 0) break;
        out[0] = uint8_t(length);
        std::memcpy(out + 1, TbxDeref(h), size_t(length));
        break;
    }
    default: return;
    }
    TruncatePString(out, limit);
}

// A string's width as the value keeps it, within 0 to 255.
int16_t WidthOf(const TypedValue* v) { return int16_t(std::clamp<int>(Get<int16_t>(v, kValuePayload), 0, 255)); }

// The value's width must be in place before the call, since it decides the cut: with a width of
// 10, a string of 14 characters is stored as its first 10. The move allows the string to lie
// inside the same value.
void PutString(TypedValue* v, const uint8_t* string) {
    uint8_t* s = reinterpret_cast<uint8_t*>(v) + kValueStringText;
    int16_t length = std::min<int16_t>(string[0], WidthOf(v));
    s[0] = uint8_t(length);
    std::memmove(s + 1, string + 1, size_t(length));
}

// Reals become longs with the toolbox rounding; one that no long can hold
// gives what the processor's conversion gives, the lowest long.
int32_t RealToLongValue(double x) {
    double r = TbxRoundToIntegral(x);
    // The test is written as a negation so that a NaN, for which both comparisons are false, also
    // takes this way out. 3000000000.0 gives the lowest long, where a plain cast would be
    // undefined behaviour.
    if (!(r >= -2147483648.0 && r < 2147483648.0)) return INT32_MIN;
    return int32_t(r);
}

// A duplicate of the handle, or false (with the memory error) when none
// could be made; a null handle stays null.
bool DuplicateHandle(Handle source, Handle* copy) {
    *copy = 0;
    if (!source) return true;
    return CopyHandleNoGrowOk(source, copy);
}

bool DuplicateRows(const TypedValue* source, TypedValue* destination) {
    Handle rows = BlockOf(source), copy = 0;
    if (!rows) return true;
    if (!CopyHandleNoGrowOk(rows, &copy)) return false;
    int32_t count = std::max<int32_t>(0, std::min<int32_t>(CountOf(source) + 1, TbxGetHandleSize(rows) / kShortValueSize));
    // The source's rows may already be locked by a caller, so their state is put back as it was
    // rather than simply unlocked.
    uint8_t state = TbxHGetState(rows);
    TbxLockHandle(rows);
    TbxLockHandle(copy);
    bool ok = true;
    int32_t done = 0;
    for (; done < count; ++done) {
        TypedValue from = FromShort(TbxDeref(rows) + done * kShortValueSize), to{};
        // DuplicateValue disposes of its destination first; starting as undefined, this one has
        // nothing to free.
        to.type = kUndefinedValue;
        DuplicateValue(&from, &to);
        std::memcpy(TbxDeref(copy) + done * kShortValueSize, &to, kShortValueSize);
        // DuplicateValue returns no result. A defined row that comes out undefined is the sign
        // that its copy ran out of memory.
        if (from.type != kUndefinedValue && to.type == kUndefinedValue) {
            ok = false;
            break;
        }
    }
    TbxHSetState(rows, state);
    TbxUnlockHandle(copy);
    if (!ok) {
        // Only the rows before the failed one are duplicates. The rest still carry the source's
        // handles from the block copy, and disposing of them would free what the source owns.
        DisposeRows(copy, done);
        TbxDisposeHandle(copy);
        return false;
    }
    Put(destination, kValueBlockHandle, copy);
    return true;
}

// The block is copied first, with the source's handles in it, and then each handle is replaced by
// a duplicate. The destination receives the block only once every counted element is done, so a
// failure leaves it without a half-made array.
bool DuplicateHandleElements(const TypedValue* source, TypedValue* destination) {
    Handle block = BlockOf(source), copy = 0;
    if (!block) return true;
    if (!CopyHandleNoGrowOk(block, &copy)) return false;
    int32_t stride = HandleStride(source->type), at = HandleAt(source->type);
    int32_t count = ElementCount(source, stride);
    for (int32_t i = 0; i < count; ++i) {
        // Both blocks are dereferenced again on each pass, because the duplication in between
        // allocates memory and an address kept across it could be stale.
        Handle element = Read<Handle>(TbxDeref(block) + i * stride + at), duplicate = 0;
        if (!DuplicateHandle(element, &duplicate)) {
            // Undoes the elements duplicated so far. From element i onwards the copy still holds
            // the source's own handles, which must be left alone.
            for (int32_t j = 0; j < i; ++j)
                if (Handle h = Read<Handle>(TbxDeref(copy) + j * stride + at)) TbxDisposeHandle(h);
            TbxDisposeHandle(copy);
            return false;
        }
        Write(TbxDeref(copy) + i * stride + at, duplicate);
    }
    Put(destination, kValueBlockHandle, copy);
    return true;
}

bool IsCompiledMode() { return CompiledCodeInstalled(); }

} // namespace

// Frees what the value owns and leaves it undefined. The caller's record is all that is cleared: a
// shallow copy of the same value still names the freed handles and must not be used or disposed of
// afterwards.
void DisposeValue(TypedValue* value) {
    uint8_t type = value->type;
    switch (type) {
    case kTextValue:
        if (Handle h = Get<Handle>(value, kValueTextHandle)) TbxDisposeHandle(h);
        break;
    case kCompositeValue: DisposeComposite(Get<Handle>(value, kValuePayload)); break;
    case kPointerValue:
        if (Handle h = Get<Handle>(value, kValuePayload)) TbxDisposeHandle(h);
        break;
    case kPictureValue:
    case kBlobValue:
        if (Handle h = BlockOf(value)) TbxDisposeHandle(h);
        break;
    case kTwoDimensionalArray:
        if (Handle rows = BlockOf(value)) {
            // The count excludes element zero, hence the + 1: a count of 3 means four rows, fewer
            // if the block is too short to hold them.
            int32_t count = std::max<int32_t>(0, std::min<int32_t>(CountOf(value) + 1, TbxGetHandleSize(rows) / kShortValueSize));
            DisposeRows(rows, count);
            TbxDisposeHandle(rows);
        }
        break;
    default:
        if (IsHandleArray(type)) {
            Handle block = BlockOf(value);
            if (!block) break;
            int32_t stride = HandleStride(type), at = HandleAt(type);
            int32_t count = ElementCount(value, stride);
            for (int32_t i = 0; i < count; ++i)
                if (Handle h = Read<Handle>(TbxDeref(block) + i * stride + at)) TbxDisposeHandle(h);
            TbxDisposeHandle(block);
        } else if (IsPlainArray(type)) {
            if (Handle h = BlockOf(value)) TbxDisposeHandle(h);
        } else if (type == kUndefinedValue) {
            // An undefined value owns nothing and keeps its payload, whose first byte can still
            // name an array type, as StoreInActive leaves it in compiled storage.
            return;
        }
        break;
    }
    ClearToUndefined(value);
}

// Handles are copied as they are, so afterwards both values name the same blocks and only one of
// them may be disposed of. Whatever the destination held is overwritten, not released.
void CopyValueShallow(const TypedValue* source, TypedValue* destination) {
    if (source == destination) return;
    uint8_t type = source->type;
    switch (type) {
    case kUndefinedValue: destination->type = type; return;
    case kAlphaValue: {
        destination->type = type;
        destination->kind = source->kind;
        uint8_t length = std::min<uint8_t>(source->payload[0], kAlphaValueLength);
        destination->payload[0] = length;
        std::memmove(destination->payload + 1, source->payload + 1, length);
        return;
    }
    case kStringValue:
        destination->type = type;
        destination->kind = source->kind;
        // The width goes across before the text, because PutString cuts to the width it finds in
        // the destination.
        Put(destination, kValuePayload, Get<int16_t>(source, kValuePayload));
        PutString(destination, reinterpret_cast<const uint8_t*>(source) + kValueStringText);
        return;
    default: break;
    }
    int bytes;
    // Only the bytes the type uses are written, so the rest of the destination's payload keeps its
    // old content. A date, for instance, takes three words of two bytes, and a text a length word
    // and a handle.
    switch (type) {
    case kRealValue:
    case kEightByteValue:
    case kPictureValue:
    case kBlobValue: bytes = 8; break;
    case kTextValue:
    case kDateValue: bytes = 6; break;
    case kBooleanValue: bytes = 1; break;
    case kLongValue:
    case kTimeValue:
    case kPointerValue: bytes = 4; break;
    default: bytes = kShortValueSize - 2; break; // arrays and the short forms
    }
    destination->type = type;
    destination->kind = source->kind;
    std::memmove(destination->payload, source->payload, size_t(bytes));
}

void DuplicateValue(const TypedValue* source, TypedValue* destination) {
    if (source == destination) return;
    // The destination must therefore hold a valid value, at least the undefined type;
    // uninitialised memory could be taken for handles. It must not share handles with the source
    // either, since they would be freed before being copied.
    DisposeValue(destination);
    uint8_t type = source->type;
    bool ok = true;
    switch (type) {
    case kUndefinedValue:
        destination->type = type;
        if (IsCompiledMode() && source->payload[0] >= kTwoDimensionalArray && source->payload[0] <= kBooleanArray)
            std::memcpy(destination->payload, source->payload, 3);
        return;
    // The text lies in the value itself with no handle behind it, so copying the whole record is
    // already a full duplicate.
    case kStringValue: std::memcpy(destination, source, sizeof(TypedValue)); return;
    case kCompositeValue:
        CopyValueShallow(source, destination);
        // Must go with the shallow copy: without the count, disposing of the first copy would free
        // the record under the other. Nothing is allocated for the record, so no memory error is
        // looked for.
        ShareComposite(Get<Handle>(source, kValuePayload));
        return;
    case kTextValue:
    case kPictureValue:
    case kBlobValue: {
        int offset = type == kTextValue ? kValueTextHandle : kValueBlockHandle;
        Handle copy = 0;
        // The handle is duplicated before anything else is written, so that on failure the
        // destination never carries the source's handle.
        ok = DuplicateHandle(Get<Handle>(source, offset), &copy);
        if (ok) {
            CopyValueShallow(source, destination);
            Put(destination, offset, copy);
        }
        break;
    }
    case kPointerValue: {
        Handle copy = 0;
        ok = DuplicateHandle(Get<Handle>(source, kValuePayload), &copy);
        if (ok) {
            CopyValueShallow(source, destination);
            Put(destination, kValuePayload, copy);
        }
        break;
    }
    case kTwoDimensionalArray:
        destination->type = kUndefinedValue;
        ok = DuplicateRows(source, destination);
        if (ok) {
            // The shallow copy overwrites the block handle with the source's, so the new one is
            // taken out first and put back afterwards. The handle arrays below follow the same
            // order.
            Handle rows = BlockOf(destination);
            CopyValueShallow(source, destination);
            Put(destination, kValueBlockHandle, rows);
        }
        break;
    default:
        if (IsHandleArray(type)) {
            ok = DuplicateHandleElements(source, destination);
            if (ok) {
                Handle block = BlockOf(destination);
                CopyValueShallow(source, destination);
                Put(destination, kValueBlockHandle, block);
            }
        } else if (IsPlainArray(type)) {
            Handle copy = 0;
            ok = DuplicateHandle(BlockOf(source), &copy);
            if (ok) {
                CopyValueShallow(source, destination);
                Put(destination, kValueBlockHandle, copy);
            }
        } else {
            // Alpha, the numbers, dates and booleans, and the short forms
            // that own nothing of their own.
            CopyValueShallow(source, destination);
        }
        break;
    }
    if (!ok) ClearToUndefined(destination);
}

// Counts only the bytes in handles; numbers, dates, alphas and strings give 0. A picture array
// with a count of 2, a block of 12 bytes and pictures of 100, 0 and 50 bytes gives 162.
int32_t GetValueDataSize(const TypedValue* value) {
    uint8_t type = value->type;
    switch (type) {
    case kTextValue: return SizeOf(Get<Handle>(value, kValueTextHandle));
    case kPictureValue:
    case kBlobValue: return SizeOf(BlockOf(value));
    case kPointerValue: return SizeOf(Get<Handle>(value, kValuePayload));
    case kCompositeValue: {
        Handle record = Get<Handle>(value, kValuePayload);
        if (!record) return 0;
        int32_t size = TbxGetHandleSize(record), total = size;
        if (size >= 12) {
            // The same bound as in DisposeComposite; the two must change together if the record's
            // layout does. Copies that share a record each report its full size.
            int32_t listed = std::min<int32_t>(Read<int16_t>(TbxDeref(record) + 2), (size - 12) / 4);
            for (int offset : {4, 8}) total += SizeOf(Read<Handle>(TbxDeref(record) + offset));
            for (int32_t i = 0; i < listed; ++i) total += SizeOf(Read<Handle>(TbxDeref(record) + 12 + 4 * i));
        }
        return total;
    }
    case kTwoDimensionalArray: {
        Handle rows = BlockOf(value);
        if (!rows) return 0;
        int32_t total = TbxGetHandleSize(rows);
        int32_t count = std::max<int32_t>(0, std::min<int32_t>(CountOf(value) + 1, total / kShortValueSize));
        for (int32_t i = 0; i < count; ++i) {
            TypedValue row = FromShort(TbxDeref(rows) + i * kShortValueSize);
            total += GetValueDataSize(&row);
        }
        return total;
    }
    default:
        if (IsHandleArray(type)) {
            Handle block = BlockOf(value);
            int32_t total = SizeOf(block), stride = HandleStride(type), at = HandleAt(type);
            int32_t count = ElementCount(value, stride);
            for (int32_t i = 0; i < count; ++i) total += SizeOf(Read<Handle>(TbxDeref(block) + i * stride + at));
            return total;
        }
        if (IsPlainArray(type)) return SizeOf(BlockOf(value));
        return 0;
    }
}

// The target's type chooses the conversion and must be set beforehand, as must the width of a
// string. False means the types do not convert and leaves the target untouched; true does not
// promise that a copy found memory, since the target may then be undefined.
bool ConvertValueInto(const TypedValue* source, TypedValue* target) {
    uint8_t from = source->type;
    switch (target->type) {
    case kRealValue: {
        double x;
        switch (from) {
        case kRealValue: x = Get<double>(source, kValuePayload); break;
        case kIntegerValue: x = Get<int16_t>(source, kValuePayload); break;
        case kLongValue:
        case kTimeValue: x = Get<int32_t>(source, kValuePayload); break;
        case kEightByteValue: {
            int64_t n = GetEightByteValue(source);
            x = Int64ToReal(&n);
            break;
        }
        default: return false;
        }
        Put(target, kValuePayload, x);
        return true;
    }
    case kIntegerValue:
    case kLongValue:
    case kTimeValue: {
        int32_t x;
        switch (from) {
        case kRealValue: x = RealToLongValue(Get<double>(source, kValuePayload)); break;
        case kIntegerValue: x = Get<int16_t>(source, kValuePayload); break;
        case kLongValue:
        case kTimeValue: x = Get<int32_t>(source, kValuePayload); break;
        case kEightByteValue: {
            int64_t n = GetEightByteValue(source);
            x = Int64ToInt(&n);
            break;
        }
        default: return false;
        }
        // Only the low 16 bits are kept: 70000 becomes 4464, and a real too large for a long,
        // which arrives as the lowest long, becomes 0.
        if (target->type == kIntegerValue) Put(target, kValuePayload, int16_t(uint16_t(uint32_t(x))));
        else Put(target, kValuePayload, x);
        return true;
    }
    case kEightByteValue: {
        int64_t x;
        switch (from) {
        case kEightByteValue: x = GetEightByteValue(source); break;
        case kRealValue: {
            double r = Get<double>(source, kValuePayload);
            x = RealToInt64(&r);
            break;
        }
        case kIntegerValue: x = Get<int16_t>(source, kValuePayload); break;
        case kLongValue:
        case kTimeValue: x = Get<int32_t>(source, kValuePayload); break;
        default: return false;
        }
        SetEightByteValue(target, x);
        return true;
    }
    case kAlphaValue: {
        if (from != kAlphaValue && from != kTextValue && from != kStringValue) return false;
        uint8_t text[256];
        if (from == kTextValue) CopyValueToPString80(source, text);
        else CharactersOf(source, text, kAlphaValueLength);
        std::memcpy(target->payload, text, size_t(text[0]) + 1);
        return true;
    }
    case kTextValue:
        if (from == kTextValue) {
            DuplicateValue(source, target);
            return true;
        }
        if (from == kAlphaValue || from == kStringValue) {
            uint8_t text[256];
            CharactersOf(source, text, 255);
            // SetValueFromPString writes a new handle over the old one without freeing it, so the
            // target's previous text has to be released here.
            DisposeValue(target);
            SetValueFromPString(text, target);
            return true;
        }
        return false;
    case kStringValue: {
        if (from != kAlphaValue && from != kTextValue && from != kStringValue) return false;
        uint8_t text[256];
        // All the characters are taken here; PutString then cuts them to the target's own width.
        CharactersOf(source, text, 255);
        PutString(target, text);
        return true;
    }
    default:
        // Dates, booleans, pictures, arrays and the like convert only to their own type, by a full
        // duplicate.
        if (from != target->type) return false;
        DuplicateValue(source, target);
        return true;
    }
}

// A string value is filled in place and keeps its width; any other becomes a text with a new
// handle. Nothing the value owned is released, so the caller disposes of it first.
void SetValueFromPString(const uint8_t* string, TypedValue* value) {
    if (value->type == kStringValue) {
        PutString(value, string);
        return;
    }
    Handle h = NewHandleNoGrow(string[0]);
    if (h) std::memcpy(TbxDeref(h), string + 1, string[0]);
    value->type = kTextValue;
    value->kind = 0;
    // When no handle could be made, the length is 0 beside the null handle, which reads as an
    // empty text.
    Put(value, kValuePayload, int16_t(h ? string[0] : 0));
    Put(value, kValueTextHandle, h);
}

// The buffer still needs 256 bytes, because CharactersOf writes the whole string before cutting it
// to 80.
void CopyValueToPString80(const TypedValue* value, uint8_t* buffer) { CharactersOf(value, buffer, 80); }

void CopyValueToPString(const TypedValue* value, uint8_t* buffer) { CharactersOf(value, buffer, 255); }

// The caller owns the handle returned. Null stands alike for an empty value, for a type other than
// text or string (an alpha included) and for a lack of memory.
Handle MakeTextHandleFromValue(const TypedValue* value) {
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (value->type == kStringValue) {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(value) + kValueStringText;
        bytes = s + 1;
        length = s[0];
    } else if (value->type == kTextValue) {
        Handle h = Get<Handle>(value, kValueTextHandle);
        length = std::min<int32_t>(Get<int16_t>(value, kValuePayload), SizeOf(h));
        if (length > 0) bytes = TbxDeref(h);
    }
    if (length <= 0) return 0;
    Handle copy = NewHandleNoGrow(length);
    // The source may be a handle's block: read it again after the allocation.
    if (copy && value->type == kTextValue) bytes = TbxDeref(Get<Handle>(value, kValueTextHandle));
    if (copy) std::memcpy(TbxDeref(copy), bytes, size_t(length));
    return copy;
}

// --- The delimiters of text import and export ----------------------------------

namespace {

// The names are length-prefixed: 10, then ten characters. The literal is split because a
// hexadecimal escape takes in every hex digit that follows, and the F would become part of it.
const uint8_t kFieldDelimiterName[] = "\x0A" "FLDdelimit";
const uint8_t kRecordDelimiterName[] = "\x0A" "RECdelimit";

uint8_t DelimiterOf(const uint8_t* name, uint8_t fallback) {
    TypedValue v{};
    v.type = kUndefinedValue;
    FetchVariable(name, &v); // shallow: the handles stay the variable's
    switch (v.type) {
    // The low byte of the rounded number is the character code: 9.0 gives 9, and so does 265.0.
    case kRealValue: return uint8_t(RealToLongValue(Get<double>(&v, kValuePayload)));
    case kLongValue: return uint8_t(Get<int32_t>(&v, kValuePayload));
    case kEightByteValue: return 0;
    case kTextValue:
    case kStringValue: {
        uint8_t text[256];
        CharactersOf(&v, text, 255);
        // Only the first byte of the text counts; an empty text is treated like a missing
        // variable.
        return text[0] ? text[1] : fallback;
    }
    default: return fallback;
    }
}

// Keeps the type the variable already has, so that a method which reads it as a number or a text
// goes on doing so. The value is changed in a shallow copy and then stored back.
void StoreDelimiter(const uint8_t* name, uint8_t character) {
    TypedValue v{};
    v.type = kUndefinedValue;
    FetchVariable(name, &v);
    switch (v.type) {
    case kRealValue: Put(&v, kValuePayload, double(character)); break;
    case kLongValue: Put(&v, kValuePayload, int32_t(character)); break;
    case kEightByteValue: SetEightByteValue(&v, 0); break;
    case kTextValue: {
        Handle h = Get<Handle>(&v, kValueTextHandle);
        // This is the variable's own handle, not a duplicate: it is resized in place and the same
        // handle is stored again below, so nothing has to be freed.
        if (h) SetHandleSizeNoGrow(h, 1);
        else h = NewHandleNoGrow(1);
        // Checking the size covers both a failed allocation and a failed resize; in either case
        // the text is stored with a length of 0.
        if (h && TbxGetHandleSize(h) == 1) {
            TbxDeref(h)[0] = character;
            Put(&v, kValuePayload, int16_t(1));
        } else {
            Put(&v, kValuePayload, int16_t(0));
        }
        Put(&v, kValueTextHandle, h);
        break;
    }
    case kStringValue: {
        const uint8_t one[2] = {1, character};
        PutString(&v, one);
        break;
    }
    default: {
        // The copy is shallow, so this frees the variable's own content, which the store below
        // replaces and would otherwise leave without an owner.
        DisposeValue(&v);
        v.type = kStringValue;
        v.kind = 0;
        // Must come before PutString: the disposal may have left a width of 0, and the character
        // would then be cut away.
        Put(&v, kValuePayload, int16_t(255));
        const uint8_t one[2] = {1, character};
        PutString(&v, one);
        break;
    }
    }
    StoreVariable(name, &v);
}

} // namespace

// The settings live in two process variables. Where one is undefined, empty or of a type that
// gives no character, the field delimiter falls back to 9 (tab) and the record delimiter to 13
// (carriage return).
void GetDelimiterSettings(uint8_t* fieldDelimiter, uint8_t* recordDelimiter) {
    *fieldDelimiter = DelimiterOf(kFieldDelimiterName, 9);
    *recordDelimiter = DelimiterOf(kRecordDelimiterName, 13);
}

void SetDelimiterSettings(uint8_t fieldDelimiter, uint8_t recordDelimiter) {
    StoreDelimiter(kFieldDelimiterName, fieldDelimiter);
    StoreDelimiter(kRecordDelimiterName, recordDelimiter);
}

void SetStringFromAnsiText(StringObject* string, const char* text) {
    string->SetEmpty(false);
    string->SetFromText(text, kAnsiKind);
}
