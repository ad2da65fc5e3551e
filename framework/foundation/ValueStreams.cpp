// The stream forms of the scalar values and strings, and the reader of the
// tagged value record 'VVAL'.
//
// A record is the 32-bit ValueTypeCode followed by the kind's payload, every
// number written with the stream's typed calls (so in the stream's byte
// order). Untagged, an object writes the payload only; ReadFromStream always
// reads the payload only, the code having been read by whoever chose the
// object. Payloads: boolean 2 bytes, short 2, long 4, real as WriteReal, time
// 4, date year, month, day as 2 bytes each, 64-bit integer 8; a string its
// class code (tagged only), length, and when the length is above 0 its
// character kind and length + 1 characters including the terminating zero.
#include "framework/foundation/DateValue.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/Pictures.h"

#include <cstring>

namespace {

// Answered by a string read whose stored length is below 1.
constexpr int32_t kEmptyStoredString = -3;

void WritePayload(Stream* stream, uint8_t value) { stream->WriteShort(int16_t(value)); }
void WritePayload(Stream* stream, int16_t value) { stream->WriteShort(value); }
void WritePayload(Stream* stream, int32_t value) { stream->WriteLong(value); }
void WritePayload(Stream* stream, double value) { stream->WriteReal(value); }
void WritePayload(Stream* stream, int64_t value) { stream->WriteInt64(value); }
void WritePayload(Stream* stream, const DateStorage& date) {
    stream->WriteShort(date.fields[2]);
    stream->WriteShort(date.fields[1]);
    stream->WriteShort(date.fields[0]);
}

void ReadPayload(Stream* stream, uint8_t* value) { *value = stream->ReadShort() != 0 ? 1 : 0; }
void ReadPayload(Stream* stream, int16_t* value) { *value = stream->ReadShort(); }
void ReadPayload(Stream* stream, int32_t* value) { *value = stream->ReadLong(); }
void ReadPayload(Stream* stream, double* value) { *value = stream->ReadReal(); }
void ReadPayload(Stream* stream, int64_t* value) { *value = stream->ReadInt64(); }
void ReadPayload(Stream* stream, DateStorage* date) {
    date->fields[2] = stream->ReadShort();
    date->fields[1] = stream->ReadShort();
    date->fields[0] = stream->ReadShort();
}

} // namespace

template <typename T> int32_t ScalarValueOf<T>::WriteToStream(Stream* stream, int32_t tag) {
    if (tag == kTaggedValue) stream->WriteLong(GetTypeCode());
    WritePayload(stream, storage_ ? Value() : T{});
    return stream->GetError();
}

template <typename T> int32_t ScalarValueOf<T>::ReadFromStream(Stream* stream, int32_t) {
    T value{};
    ReadPayload(stream, &value);
    if (stream->GetError() == 0 && storage_) Store(value);
    return stream->GetError();
}

template class ScalarValueOf<uint8_t>;
template class ScalarValueOf<int16_t>;
template class ScalarValueOf<int32_t>;
template class ScalarValueOf<double>;
template class ScalarValueOf<int64_t>;
template class ScalarValueOf<DateStorage>;

int32_t NullValue::WriteToStream(Stream* stream, int32_t tag) {
    if (tag == kTaggedValue) stream->WriteLong(kNullType);
    return stream->GetError();
}

int32_t NullValue::ReadFromStream(Stream* stream, int32_t) {
    return stream->GetError();
}

// --- Strings ---------------------------------------------------------------

int32_t StringObject::WriteToStream(Stream* stream, int32_t tag) {
    if (tag == kTaggedValue) {
        stream->WriteLong(kStringType);
        stream->WriteLong(GetClassCode());
    }
    int32_t length = GetLength();
    stream->WriteLong(length);
    if (length > 0) {
        stream->WriteLong(GetCharKind());
        void* chars = LockChars();
        if (IsUnicode()) stream->WriteShortArray(static_cast<const int16_t*>(chars), length + 1);
        else stream->WriteBytes(chars, length + 1);
        UnlockChars();
    }
    return stream->GetError();
}

int32_t StringObject::ReadFromStream(Stream* stream, int32_t) {
    int32_t length = stream->ReadLong();
    if (stream->GetError() != 0) return stream->GetError();
    if (length < 1) {
        Clear();
        return kEmptyStoredString;
    }
    int32_t kind = stream->ReadLong();
    if (stream->GetError() != 0) return stream->GetError();
    // A kind outside the three is a damaged record: its characters have no
    // known size.
    if (kind < kMacKind || kind > kUnicodeKind) {
        Clear();
        return kEmptyStoredString;
    }
    int32_t unit = kind == kUnicodeKind ? 2 : 1;
    int64_t bytes = (int64_t(length) + 1) * unit;
    // A damaged length never sizes the string beyond the bytes there are.
    if (!stream->HasBytesLeft(bytes)) return stream->GetError();
    if (!SetLength(length)) {
        stream->Skip(int32_t(bytes));
        return kStreamNoMemory;
    }
    if (kind == GetCharKind()) {
        void* chars = LockChars();
        int32_t n = length + 1;
        if (unit == 2) stream->ReadShortArray(static_cast<int16_t*>(chars), &n);
        else stream->ReadBytes(chars, &n);
        // The stored terminator is not trusted.
        if (unit == 2) static_cast<char16_t*>(chars)[length] = 0;
        else static_cast<uint8_t*>(chars)[length] = 0;
        UnlockChars();
        if (stream->GetError() == 0) SetState(0, -1);
        return stream->GetError();
    }
    HandleManager* manager = GetHandleManager();
    void* block = manager->NewPointer(int32_t(bytes));
    if (!block) {
        Clear();
        stream->Skip(int32_t(bytes));
        return stream->GetError();
    }
    int32_t n = length + 1;
    if (unit == 2) stream->ReadShortArray(static_cast<int16_t*>(block), &n);
    else stream->ReadBytes(block, &n);
    if (stream->GetError() == 0) {
        if (unit == 2) SetFromUnicodeChars(static_cast<const char16_t*>(block), 0, length);
        else SetFromChars(static_cast<const uint8_t*>(block), 0, length, kind);
    }
    manager->DisposePointer(block);
    return stream->GetError();
}

// --- The tagged record reader ------------------------------------------------

DataObject* Stream::ReadTypedValue() {
    int32_t code = ReadLong();
    if (error_ != 0) return nullptr;
    DataObject* value = nullptr;
    switch (code) {
    case kNullType:
    case kBooleanType:
    case kShortType:
    case kLongType:
    case kRealType:
    case kTimeType:
    case kDateType: value = CreateValueOfType(code); break;
    case kStringType: {
        int32_t classCode = ReadLong();
        if (error_ == 0) value = CreateStringOfClass(classCode);
        break;
    }
    case kPictureType: {
        int32_t kind = ReadLong();
        if (error_ == 0) value = CreatePictureOfKind(kind);
        break;
    }
    default: break;
    }
    if (!value) return nullptr;
    value->ReadFromStream(this, 0);
    if (error_ != 0) {
        delete value;
        return nullptr;
    }
    return value;
}
