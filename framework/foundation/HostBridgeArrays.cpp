// The host bridge's helpers over engine arrays held in value records, and
// the text records of texts and text-array elements.
//
// An engine array record: the type at 0, the element count at 2 (32-bit),
// the handle of the elements at 6, the current element at 10. The handle
// holds elements 0..count (element 0 exists in every array):
//   14 reals (8 bytes), 15 integers (2), 16 longs (4), 17 dates (6: day,
//   month, year), 18 texts (6: a text record), 19 pictures (4: handles),
//   21 strings (a 16-bit element size, then length-prefixed slots of that
//   size), 22 booleans (one bit an element, bit i of byte i / 8).
// A two-dimensional array (13) holds at 6 a handle of 12-byte array records,
// row 0 first, and its row count at 2. Handles are toolbox handles; a resize
// the toolbox refuses leaves the array as it was.
#include "framework/foundation/HostBridge.h"

#include "framework/foundation/DataObject.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// A text record: a 16-bit length and a 4-byte handle, unaligned.
Handle TextHandleOf(const uint8_t* textRecord) {
    // The handle starts at offset 2 of the record, which is not a multiple of four, so it is
    // copied out bytewise and not read through a Handle pointer.
    Handle h;
    std::memcpy(&h, textRecord + 2, 4);
    return h;
}

int16_t TextLengthOf(const uint8_t* textRecord) {
    int16_t n;
    std::memcpy(&n, textRecord, 2);
    return n;
}

void SetTextRecord(uint8_t* textRecord, int16_t length, Handle h) {
    std::memcpy(textRecord, &length, 2);
    std::memcpy(textRecord + 2, &h, 4);
}

// The array record's fields (a value record or a 12-byte row).
uint8_t TypeOf(const uint8_t* r) {
    return r[0];
}
// Reads the field without looking at the type: for a two-dimensional array the same bytes give the
// row count, which WithRow uses as its upper limit.
int32_t CountOf(const uint8_t* r) {
    int32_t n;
    std::memcpy(&n, r + kValuePayload, 4);
    return n;
}
void SetCountOf(uint8_t* r, int32_t n) {
    std::memcpy(r + kValuePayload, &n, 4);
}
Handle HandleOf(const uint8_t* r) {
    Handle h;
    std::memcpy(&h, r + kValueDataHandle, 4);
    return h;
}
void SetHandleOf(uint8_t* r, Handle h) {
    std::memcpy(r + kValueDataHandle, &h, 4);
}

// The element size of a type; 0 for bits and for types without elements.
// A string array's comes from its handle.
int32_t ElementSize(const uint8_t* r) {
    switch (TypeOf(r)) {
    case kEngineRealArray:
    case kEngineRealArray29:
        return 8;
    case kEngineIntegerArray:
        return 2;
    case kEngineLongArray:
    case kEnginePictureArray:
        return 4;
    case kEngineDateArray:
    case kEngineTextArray:
        return 6;
    case kEngineStringArray: {
        Handle h = HandleOf(r);
        // Without a handle, or with one too short for the size word, the slot size is unknown; the
        // 0 returned here makes ElementAt refuse every index.
        if (!h || TbxGetHandleSize(h) < 2) return 0;
        int16_t size;
        std::memcpy(&size, TbxDeref(h), 2);
        return size > 0 ? size : 0;
    }
    default:
        return 0;
    }
}

// The types that Resize and DeleteElements accept. Type 13 lies just below the range, so an array
// of rows is turned away by both.
bool HasElements(uint8_t type) {
    return (type >= kEngineRealArray && type <= kEnginePictureArray) ||
           type == kEngineStringArray || type == kEngineBooleanArray;
}

// The address of element i (0..count) of an array of element size s, or
// null when out of range or beyond the handle.
uint8_t* ElementAt(const uint8_t* r, int32_t i, int32_t s) {
    // The result points into the handle's own block, so it must be fetched again after anything
    // that may resize or move that block.
    Handle h = HandleOf(r);
    if (!h || i < 0 || i > CountOf(r) || s <= 0) return nullptr;
    // String slots start after the 2-byte size word: with 80-byte slots element 2 is at 2 + 2 * 80
    // = 162. The product is taken in 64 bits so that a large index cannot overflow it.
    int64_t at = TypeOf(r) == kEngineStringArray ? 2 + int64_t(i) * s : int64_t(i) * s;
    // The whole element has to fit, not just its first byte: the string slot at 162 needs a handle
    // of at least 242 bytes.
    if (at + s > TbxGetHandleSize(h)) return nullptr;
    return TbxDeref(h) + at;
}

// The handle size for elements 0..n, hence n + 1 of them. Booleans round up to whole bytes: n = 7
// needs 1 byte, n = 8 needs 2. Strings add the size word: n = 3 with 80-byte slots gives 322.
int32_t BytesFor(uint8_t type, int32_t n, int32_t s) {
    if (type == kEngineBooleanArray) return (n + 8) / 8;
    if (type == kEngineStringArray) return 2 + (n + 1) * s;
    return (n + 1) * s;
}

// Disposes of the text or picture handles of elements from..to.
void DisposeElementHandles(uint8_t* r, int32_t from, int32_t to) {
    uint8_t type = TypeOf(r);
    if (type != kEngineTextArray && type != kEnginePictureArray) return;
    int32_t s = ElementSize(r);
    // Both ends are included, and a range with from above to does nothing. Elements that ElementAt
    // cannot reach are skipped.
    for (int32_t i = from; i <= to; ++i) {
        uint8_t* e = ElementAt(r, i, s);
        if (!e) continue;
        Handle h;
        if (type == kEngineTextArray)
            h = TextHandleOf(e);
        else
            std::memcpy(&h, e, 4);
        if (h) TbxDisposeHandle(h);
        // Zeroing the element along with its handle keeps a later pass over the same range, such
        // as the one in Resize, from disposing of the handle twice.
        std::memset(e, 0, size_t(s));
    }
}

// Gives the array elements 0..n and returns 0 on success or the toolbox's error. The append
// methods store their value only after a 0, so the result must stay nonzero wherever the new
// element may not exist.
int32_t Resize(uint8_t* r, int32_t n) {
    uint8_t type = TypeOf(r);
    // Type 14 itself never gets here, so the difference cannot be 0: a two-dimensional array (13)
    // gives -1.
    if (!HasElements(type)) return type - kEngineRealArray;
    // DeleteElements asks for -1 when it removes every element from 0 on; the limit keeps element
    // 0 in the array.
    if (n < 0) n = 0;
    Handle h = HandleOf(r);
    if (type == kEngineStringArray && !h) {
        // A string array keeps its slot size inside the handle, so one without a handle has none
        // yet. It gets 80-byte slots, room for a length byte and 79 characters; n = 9 then takes 2
        // + 10 * 80 = 802 bytes.
        constexpr int16_t kDefaultSlot = 80;
        h = TbxNewHandleClear(BytesFor(type, n, kDefaultSlot));
        if (!h) return TbxMemError();
        std::memcpy(TbxDeref(h), &kDefaultSlot, 2);
        SetHandleOf(r, h);
        SetCountOf(r, n);
        return 0;
    }
    int32_t s = ElementSize(r);
    int32_t size = BytesFor(type, n, s);
    if (!h) {
        h = TbxNewHandleClear(size);
        if (!h) return TbxMemError();
        SetHandleOf(r, h);
        SetCountOf(r, n);
        return 0;
    }
    int32_t old = CountOf(r);
    // The dropped elements' handles go before the block shrinks, because afterwards the bytes that
    // name them are gone and the handles could no longer be found.
    if (n < old) DisposeElementHandles(r, n + 1, old);
    int32_t before = TbxGetHandleSize(h);
    TbxSetHandleSize(h, size);
    // The error is read straight after the resize, before another toolbox call can replace it. The
    // count has not been changed yet at this point.
    if (TbxMemError() != noErr) return TbxMemError();
    // The added bytes are cleared because StoreText and DisposeElementHandles take a nonzero
    // handle in an element for a live one.
    if (size > before) std::memset(TbxDeref(h) + before, 0, size_t(size - before));
    SetCountOf(r, n);
    return 0;
}

// The setters' conversions: reals are truncated toward zero for the integer
// arrays.
void StoreNumber(uint8_t* r, int32_t i, double real, int64_t integer, bool isReal) {
    // One routine serves the integer and real setters: isReal tells which of the two value
    // arguments counts. An index out of range, or an array that is not numeric, is ignored without
    // notice.
    uint8_t type = TypeOf(r);
    uint8_t* e = ElementAt(r, i, ElementSize(r));
    if (!e) return;
    int64_t whole = isReal ? TruncateReal(real) : integer;
    switch (type) {
    case kEngineRealArray:
    case kEngineRealArray29: {
        double v = isReal ? real : double(integer);
        std::memcpy(e, &v, 8);
        break;
    }
    case kEngineIntegerArray: {
        int16_t v = Low16(whole);
        std::memcpy(e, &v, 2);
        break;
    }
    case kEngineLongArray: {
        int32_t v = Low32(whole);
        std::memcpy(e, &v, 4);
        break;
    }
    default:
        break;
    }
}

// Fills both the real and the integer form on success and neither on failure, so a caller may look
// at them only after true. Reading a real array as an integer truncates as the setters do.
bool ReadNumber(const uint8_t* r, int32_t i, double* real, int64_t* integer) {
    uint8_t* e = ElementAt(r, i, ElementSize(r));
    if (!e) return false;
    switch (TypeOf(r)) {
    case kEngineRealArray:
    case kEngineRealArray29:
        std::memcpy(real, e, 8);
        *integer = TruncateReal(*real);
        return true;
    case kEngineIntegerArray: {
        int16_t v;
        std::memcpy(&v, e, 2);
        *real = v;
        *integer = v;
        return true;
    }
    case kEngineLongArray: {
        int32_t v;
        std::memcpy(&v, e, 4);
        *real = v;
        *integer = v;
        return true;
    }
    default:
        return false;
    }
}

void StoreString(uint8_t* r, int32_t i, StringObject* string) {
    if (TypeOf(r) == kEngineTextArray) {
        uint8_t* e = ElementAt(r, i, 6);
        if (e) HostBridge::StoreText(string, e);
        return;
    }
    if (TypeOf(r) != kEngineStringArray) return;
    int32_t s = ElementSize(r);
    uint8_t* e = ElementAt(r, i, s);
    if (!e) return;
    // The length byte takes one byte of the slot and can count no further than 255: an 80-byte
    // slot holds 79 characters, a 300-byte slot 255. Longer strings are cut.
    int32_t max = s - 1 > 255 ? 255 : s - 1;
    e[0] = uint8_t(string->CopyCharacters(e + 1, max, kMacKind));
}

void ReadString(const uint8_t* r, int32_t i, StringObject* string) {
    string->SetState(0, -1);
    string->SetEmpty(false);
    if (TypeOf(r) == kEngineTextArray) {
        uint8_t* e = ElementAt(r, i, 6);
        if (!e) return;
        Handle h = TextHandleOf(e);
        int32_t n = TextLengthOf(e);
        if (!h || n <= 0) return;
        // A recorded length beyond the handle's size is cut to it, so the read stays inside the
        // block.
        if (n > TbxGetHandleSize(h)) n = TbxGetHandleSize(h);
        string->SetFromChars(TbxDeref(h), 0, n, kMacKind);
        return;
    }
    if (TypeOf(r) != kEngineStringArray) return;
    int32_t s = ElementSize(r);
    uint8_t* e = ElementAt(r, i, s);
    if (!e) return;
    // The stored length byte is held to the slot's room, so that a wrong one cannot carry the read
    // into the next element.
    int32_t n = e[0] < s - 1 ? e[0] : s - 1;
    string->SetFromChars(e + 1, 0, n, kMacKind);
}

void StoreDate(uint8_t* r, int32_t i, const DateTriple& date) {
    if (TypeOf(r) != kEngineDateArray) return;
    uint8_t* e = ElementAt(r, i, 6);
    if (!e) return;
    int16_t v[3] = {date.day, date.month, date.year};
    std::memcpy(e, v, 6);
}

void ReadDate(const uint8_t* r, int32_t i, DateTriple* date) {
    *date = DateTriple{0, 0, 0};
    if (TypeOf(r) != kEngineDateArray) return;
    uint8_t* e = ElementAt(r, i, 6);
    if (!e) return;
    int16_t v[3];
    std::memcpy(v, e, 6);
    *date = DateTriple{v[0], v[1], v[2]};
}

// Bit i of a boolean array: byte i / 8, bit i mod 8 from the least significant.
uint8_t* BitByte(const uint8_t* r, int32_t i) {
    Handle h = HandleOf(r);
    // The index is checked against the count and then against the handle's size; StoreBit ignores
    // a null result and ReadBit answers false for it.
    if (TypeOf(r) != kEngineBooleanArray || !h || i < 0 || i > CountOf(r)) return nullptr;
    if (i / 8 >= TbxGetHandleSize(h)) return nullptr;
    return TbxDeref(h) + i / 8;
}

void StoreBit(uint8_t* r, int32_t i, bool value) {
    uint8_t* byte = BitByte(r, i);
    if (!byte) return;
    // Element 10 is in byte 1 at bit 2, so its mask is 4.
    uint8_t mask = uint8_t(1u << (i % 8));
    *byte = value ? uint8_t(*byte | mask) : uint8_t(*byte & ~mask);
}

bool ReadBit(const uint8_t* r, int32_t i) {
    const uint8_t* byte = BitByte(r, i);
    return byte && (*byte & (1u << (i % 8))) != 0;
}

// Removes n elements from start on, closes the gap and shrinks the array. With count 5, start 2
// and n 2, elements 4 and 5 move to 2 and 3 and the count becomes 3.
void DeleteElements(uint8_t* r, int32_t start, int32_t n) {
    uint8_t type = TypeOf(r);
    int32_t count = CountOf(r);
    if (!HasElements(type) || !HandleOf(r) || start < 0 || start > count || n < 1) return;
    // A range running past the end is cut to what exists: count 5, start 4 and n 10 leave n = 2.
    if (n > count - start + 1) n = count - start + 1;
    if (type == kEngineBooleanArray) {
        // Bits cannot be moved as bytes, so they are copied one at a time. Going upward is needed:
        // each source bit is read before the loop overwrites it.
        for (int32_t i = start; i + n <= count; ++i)
            StoreBit(r, i, ReadBit(r, i + n));
    } else {
        // The deleted elements' handles are disposed of first, since the move below overwrites the
        // records that hold them.
        DisposeElementHandles(r, start, start + n - 1);
        int32_t s = ElementSize(r);
        // When the deletion reaches the last element, start + n is beyond the count, ElementAt
        // gives null and nothing is moved.
        uint8_t* from = ElementAt(r, start + n, s);
        uint8_t* to = ElementAt(r, start, s);
        if (from && to) std::memmove(to, from, size_t(count - start - n + 1) * size_t(s));
        // The moved-from tail no longer owns what it held.
        uint8_t* tail = ElementAt(r, count - n + 1, s);
        // Without this, Resize would dispose of the tail's handles while the moved elements still
        // use them. In the example of count 5 and n 2, elements 4 and 5 are cleared.
        if (tail) std::memset(tail, 0, size_t(n) * size_t(s));
    }
    Resize(r, count - n);
}

// A row of a two-dimensional array, worked on as a value record of its own
// and written back; false for a row outside 1..row count.
template <typename Work> bool WithRow(const EngineValueRecord* record, int32_t row, Work work) {
    const uint8_t* r = reinterpret_cast<const uint8_t*>(record);
    Handle rows = HandleOf(r);
    if (TypeOf(r) != kEngineArray2D || !rows || row < 1 || row > CountOf(r)) return false;
    // Row 0 takes a record too, so row 2 needs 3 * 12 = 36 bytes in the handle.
    if (int64_t(row + 1) * kArrayRecordSize > TbxGetHandleSize(rows)) return false;
    // The work may allocate or resize other handles, so the rows are locked to keep the address
    // taken below valid. The former state is put back, not simply unlocked, so rows that were
    // already locked stay locked.
    uint8_t state = TbxHGetState(rows);
    TbxLockHandle(rows);
    EngineValueRecord view;
    std::memset(&view, 0, sizeof view);
    uint8_t* at = TbxDeref(rows) + row * kArrayRecordSize;
    std::memcpy(&view, at, kArrayRecordSize);
    work(reinterpret_cast<uint8_t*>(&view));
    // The write-back carries a new handle or count from Resize into the row. It also happens for
    // the getters, which put back the same bytes although their record is const.
    std::memcpy(at, &view, kArrayRecordSize);
    TbxHSetState(rows, state);
    return true;
}

uint8_t* Bytes(EngineValueRecord* record) {
    return reinterpret_cast<uint8_t*>(record);
}

const uint8_t* Bytes(const EngineValueRecord* record) {
    return reinterpret_cast<const uint8_t*>(record);
}

} // namespace

// --- Text records ---

void HostBridge::StoreText(StringObject* string, void* textRecord) {
    auto* record = static_cast<uint8_t*>(textRecord);
    int32_t length = string->GetLength();
    // Allows two bytes a character and one for the closing zero, up to 32000: 100 characters get
    // 201 bytes, 16000 or more get 32000. The limit also keeps the length within 16 bits.
    int32_t capacity = 2 * int64_t(length) >= 31999 ? 32000 : 2 * length + 1;
    Handle h = TextHandleOf(record);
    // An existing handle is reused, so the record must hold zero or a live handle on entry;
    // uninitialized bytes would be taken for a handle.
    if (h) {
        TbxSetHandleSize(h, capacity);
        if (TbxMemError() != noErr) {
            // The record keeps its handle when growing fails, with length 0, so the handle can
            // still be found and disposed of.
            SetTextRecord(record, 0, h);
            return;
        }
    } else {
        h = TbxNewHandle(capacity);
        if (!h) {
            SetTextRecord(record, 0, 0);
            return;
        }
    }
    uint8_t* chars = TbxDeref(h);
    int32_t n = string->CopyCharacters(chars, capacity - 1, kMacKind);
    chars[n] = 0;
    // The handle is trimmed to the characters alone, which leaves the zero outside it; readers
    // have to go by the record's length.
    TbxSetHandleSize(h, n);
    SetTextRecord(record, int16_t(n), h);
}

void HostBridge::ClearTextRecord(void* textRecord) {
    auto* record = static_cast<uint8_t*>(textRecord);
    Handle h = TextHandleOf(record);
    if (h) TbxDisposeHandle(h);
    // With the record zeroed, clearing it again does nothing, and StoreText will make a new
    // handle.
    SetTextRecord(record, 0, 0);
}

// --- One-dimensional arrays ---

int32_t HostBridge::GetArrayCount(const EngineValueRecord* record) {
    return CountOf(Bytes(record));
}

int16_t HostBridge::GetArrayCurrent(const EngineValueRecord* record) {
    return record->Read<int16_t>(kValueCurrent);
}

void HostBridge::SetArrayCurrent(EngineValueRecord* record, int16_t current) {
    record->Write<int16_t>(kValueCurrent, current);
}

int32_t HostBridge::ResizeArray(EngineValueRecord* record, int32_t n) {
    return Resize(Bytes(record), n);
}

void HostBridge::SetArrayShort(EngineValueRecord* record, int32_t i, int16_t value) {
    StoreNumber(Bytes(record), i, 0, value, false);
}

void HostBridge::SetArrayLong(EngineValueRecord* record, int32_t i, int32_t value) {
    StoreNumber(Bytes(record), i, 0, value, false);
}

void HostBridge::SetArrayReal(EngineValueRecord* record, int32_t i, double value) {
    StoreNumber(Bytes(record), i, value, 0, true);
}

// Returns 0 for a bad index or an array that is not numeric, which a caller cannot tell from a
// stored 0.
int16_t HostBridge::GetArrayShort(const EngineValueRecord* record, int32_t i) {
    double real;
    int64_t integer;
    return ReadNumber(Bytes(record), i, &real, &integer) ? Low16(integer) : int16_t(0);
}

int32_t HostBridge::GetArrayLong(const EngineValueRecord* record, int32_t i) {
    double real;
    int64_t integer;
    return ReadNumber(Bytes(record), i, &real, &integer) ? Low32(integer) : 0;
}

double HostBridge::GetArrayReal(const EngineValueRecord* record, int32_t i) {
    double real;
    int64_t integer;
    return ReadNumber(Bytes(record), i, &real, &integer) ? real : 0.0;
}

void HostBridge::SetArrayElement(EngineValueRecord* record, int32_t i, StringObject* string) {
    StoreString(Bytes(record), i, string);
}

void HostBridge::GetArrayElement(const EngineValueRecord* record, int32_t i, StringObject* string) {
    ReadString(Bytes(record), i, string);
}

void HostBridge::SetArrayDate(EngineValueRecord* record, int32_t i, const DateTriple& date) {
    StoreDate(Bytes(record), i, date);
}

void HostBridge::GetArrayDate(const EngineValueRecord* record, int32_t i, DateTriple* date) {
    ReadDate(Bytes(record), i, date);
}

void HostBridge::SetArrayBit(EngineValueRecord* record, int32_t i, bool value) {
    StoreBit(Bytes(record), i, value);
}

bool HostBridge::GetArrayBit(const EngineValueRecord* record, int32_t i) {
    return ReadBit(Bytes(record), i);
}

void HostBridge::AppendArrayShort(EngineValueRecord* record, int16_t value) {
    // The new count is also the index of the new element: an array with count 3 is resized to 4
    // and element 4 is written. If the resize fails nothing is stored, and the caller is not told.
    int32_t n = GetArrayCount(record) + 1;
    if (ResizeArray(record, n) == 0) SetArrayShort(record, n, value);
}

void HostBridge::AppendArrayLong(EngineValueRecord* record, int32_t value) {
    int32_t n = GetArrayCount(record) + 1;
    if (ResizeArray(record, n) == 0) SetArrayLong(record, n, value);
}

void HostBridge::AppendArrayReal(EngineValueRecord* record, double value) {
    int32_t n = GetArrayCount(record) + 1;
    if (ResizeArray(record, n) == 0) SetArrayReal(record, n, value);
}

void HostBridge::AppendArrayText(EngineValueRecord* record, StringObject* string) {
    int32_t n = GetArrayCount(record) + 1;
    if (ResizeArray(record, n) == 0) SetArrayElement(record, n, string);
}

void HostBridge::DeleteArrayElements(EngineValueRecord* record, int32_t start, int32_t n) {
    DeleteElements(Bytes(record), start, n);
}

// --- Two-dimensional arrays ---

int32_t HostBridge::Get2DCount(const EngineValueRecord* record, int32_t row) {
    int32_t count = 0;
    // A refused row leaves the 0 set above, the same answer as for a row without elements.
    WithRow(record, row, [&](uint8_t* r) { count = CountOf(r); });
    return count;
}

int32_t HostBridge::Get2DRowType(const EngineValueRecord* record) {
    const uint8_t* r = Bytes(record);
    Handle rows = HandleOf(r);
    // Looks at row 0 directly because WithRow refuses it. The type is therefore known even when
    // the row count is 0.
    if (TypeOf(r) != kEngineArray2D || !rows || TbxGetHandleSize(rows) < kArrayRecordSize) return 0;
    return TbxDeref(rows)[0];
}

void HostBridge::Set2DShort(EngineValueRecord* record, int32_t row, int32_t column, int16_t value) {
    WithRow(record, row, [&](uint8_t* r) { StoreNumber(r, column, 0, value, false); });
}

void HostBridge::Set2DLong(EngineValueRecord* record, int32_t row, int32_t column, int32_t value) {
    WithRow(record, row, [&](uint8_t* r) { StoreNumber(r, column, 0, value, false); });
}

void HostBridge::Set2DReal(EngineValueRecord* record, int32_t row, int32_t column, double value) {
    WithRow(record, row, [&](uint8_t* r) { StoreNumber(r, column, value, 0, true); });
}

void HostBridge::Set2DDate(EngineValueRecord* record, int32_t row, int32_t column,
                           const DateTriple& date) {
    WithRow(record, row, [&](uint8_t* r) { StoreDate(r, column, date); });
}

void HostBridge::Set2DBit(EngineValueRecord* record, int32_t row, int32_t column, bool value) {
    WithRow(record, row, [&](uint8_t* r) { StoreBit(r, column, value); });
}

void HostBridge::Set2DText(EngineValueRecord* record, int32_t row, int32_t column,
                           StringObject* string) {
    WithRow(record, row, [&](uint8_t* r) { StoreString(r, column, string); });
}

int16_t HostBridge::Get2DShort(const EngineValueRecord* record, int32_t row, int32_t column) {
    int16_t v = 0;
    WithRow(record, row, [&](uint8_t* r) {
        double real;
        int64_t integer;
        if (ReadNumber(r, column, &real, &integer)) v = Low16(integer);
    });
    return v;
}

int32_t HostBridge::Get2DLong(const EngineValueRecord* record, int32_t row, int32_t column) {
    int32_t v = 0;
    WithRow(record, row, [&](uint8_t* r) {
        double real;
        int64_t integer;
        if (ReadNumber(r, column, &real, &integer)) v = Low32(integer);
    });
    return v;
}

double HostBridge::Get2DReal(const EngineValueRecord* record, int32_t row, int32_t column) {
    double v = 0.0;
    WithRow(record, row, [&](uint8_t* r) {
        double real;
        int64_t integer;
        if (ReadNumber(r, column, &real, &integer)) v = real;
    });
    return v;
}

void HostBridge::Get2DDate(const EngineValueRecord* record, int32_t row, int32_t column,
                           DateTriple* date) {
    *date = DateTriple{0, 0, 0};
    // The date is zeroed beforehand because ReadDate, which would do it, does not run when WithRow
    // refuses the row.
    WithRow(record, row, [&](uint8_t* r) { ReadDate(r, column, date); });
}

void HostBridge::Get2DText(const EngineValueRecord* record, int32_t row, int32_t column,
                           StringObject* string) {
    // ReadString makes the same two calls, but it is not reached for a refused row, so they are
    // made here as well.
    string->SetState(0, -1);
    string->SetEmpty(false);
    WithRow(record, row, [&](uint8_t* r) { ReadString(r, column, string); });
}

int32_t HostBridge::Resize2DRow(EngineValueRecord* record, int32_t row, int32_t n) {
    // Stays -1 when the row is refused. Otherwise the result is that of Resize, where 0 means
    // success.
    int32_t result = -1;
    WithRow(record, row, [&](uint8_t* r) { result = Resize(r, n); });
    return result;
}
