// The interpreter's reading and writing of typed-value fields. A value is a
// packed 260-byte record: the type byte, a subkind byte, then the payload
// from byte 2 (see the value's own header for the layout by type). These
// helpers copy through memcpy, since payload fields are not aligned.
#pragma once


#include "engine/core/Values.h"

#include <cstdint>
#include <cstring>

namespace vt {
// Type codes the interpreter tests.
enum : uint8_t {
    Alpha = 0,
    Real = 1,
    Text = 2,
    Date = 4,
    Undefined = 5,
    Boolean = 6,
    Integer = 8,
    Long = 9,
    Picture = 10,
    Time = 11,
    TwoDimensional = 13,
    LastArray = 22,
    Pointer = 23,
    String = 24,
    EightByte = 25,
    EightByteArray = 26,
    Blob = 30,
};
// Payload offsets (from the start of the record).
constexpr int Payload = 2;
constexpr int TextHandle = 4;   // text: 16-bit length at 2, handle at 4
constexpr int DataHandle = 6;   // picture, BLOB: 32-bit size at 2, handle at 6
constexpr int ArrayHandle = 6;  // arrays: 32-bit count at 2, handle at 6
constexpr int ArrayCurrent = 10; // arrays: 16-bit current element
constexpr int StringText = 4;   // string: 16-bit width at 2, string at 4

// Pointer records (38 bytes): kind (0 a field, else a variable), scope,
// then a variable's 32-byte name and 32-bit element index, or a field
// reference body (field, table, level count, up to 5 subtable fields).
constexpr int32_t PointerRecordSize = 38;
constexpr int PointerKind = 0;
constexpr int PointerScope = 1;
constexpr int PointerName = 2;
constexpr int PointerElement = 34;
constexpr int PointerField = 2;
constexpr int PointerTable = 4;
constexpr int PointerLevels = 6;
constexpr int PointerPath = 8;
} // namespace vt

namespace interp {

template <typename T> inline T Get(const TypedValue* v, int offset) {
    T field;
    std::memcpy(&field, reinterpret_cast<const uint8_t*>(v) + offset, sizeof field);
    return field;
}
template <typename T> inline void Put(TypedValue* v, int offset, T field) {
    std::memcpy(reinterpret_cast<uint8_t*>(v) + offset, &field, sizeof field);
}
inline uint8_t* Bytes(TypedValue* v) { return reinterpret_cast<uint8_t*>(v); }
inline const uint8_t* Bytes(const TypedValue* v) { return reinterpret_cast<const uint8_t*>(v); }

inline double RealOf(const TypedValue* v) { return Get<double>(v, vt::Payload); }
inline int32_t LongOf(const TypedValue* v) { return Get<int32_t>(v, vt::Payload); }
inline int64_t EightByteOf(const TypedValue* v) { return GetEightByteValue(v); }
inline int16_t TextLengthOf(const TypedValue* v) { return Get<int16_t>(v, vt::Payload); }
inline Handle TextHandleOf(const TypedValue* v) { return Get<Handle>(v, vt::TextHandle); }
inline Handle DataHandleOf(const TypedValue* v) { return Get<Handle>(v, vt::DataHandle); }
inline bool BooleanOf(const TypedValue* v) { return Bytes(v)[vt::Payload] != 0; }

inline void SetUndefined(TypedValue* v) {
    v->type = vt::Undefined;
    v->kind = 0;
}
inline void SetReal(TypedValue* v, double x) {
    v->type = vt::Real;
    v->kind = 0;
    Put(v, vt::Payload, x);
}
inline void SetLongValue(TypedValue* v, int32_t x, uint8_t type = vt::Long) {
    v->type = type;
    v->kind = 0;
    Put(v, vt::Payload, x);
}
inline void SetEightByte(TypedValue* v, int64_t x) {
    v->type = vt::EightByte;
    v->kind = 0;
    SetEightByteValue(v, x);
}
inline void SetBoolean(TypedValue* v, bool x) {
    v->type = vt::Boolean;
    v->kind = 0;
    Bytes(v)[vt::Payload] = x ? 1 : 0;
}
inline void SetText(TypedValue* v, int16_t length, Handle h) {
    v->type = vt::Text;
    v->kind = 0;
    Put(v, vt::Payload, length);
    Put(v, vt::TextHandle, h);
}
inline void SetDataValue(TypedValue* v, uint8_t type, int32_t size, Handle h) {
    v->type = type;
    v->kind = 0;
    Put(v, vt::Payload, size);
    Put(v, vt::DataHandle, h);
}
inline bool IsNumericType(uint8_t type) {
    return type == vt::Real || type == vt::Long || type == vt::EightByte;
}
// A real, long, time or eight-byte value as a real; 0 for any other type.
double NumberAsReal(const TypedValue* v);

inline bool IsTextLike(uint8_t type) { return type == vt::Text || type == vt::String; }
// The characters of a text or string value (none for other types).
const uint8_t* CharactersOf(const TypedValue* v, int32_t* length);
// Releases what a value owns and leaves it undefined. Numbers, dates and
// the like own nothing: the common case makes no call.
void ReleaseOwned(TypedValue* v);
inline void Release(TypedValue* v) {
    switch (v->type) {
    case vt::Real:
    case vt::Long:
    case vt::Time:
    case vt::Boolean:
    case vt::Date:
    case vt::EightByte:
    case vt::Undefined: SetUndefined(v); return;
    default: ReleaseOwned(v);
    }
}

} // namespace interp
