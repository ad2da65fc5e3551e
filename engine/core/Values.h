// The language's one value record, and the operations every part of the
// engine uses on it.
//
// A TypedValue is packed byte by byte: a type byte, a subkind byte (carried
// along by whole-record copies, never interpreted here), then the payload
// laid out by the type. Handles are 32-bit tokens; the value owns every
// handle in its payload, and DisposeValue is the one way to release them.
//
// | type | payload from byte 2 |
// |---|---|
// | 0 alpha | a length-prefixed string of up to 81 characters |
// | 1 real | an IEEE double |
// | 2 text | 16-bit length; handle of the characters at 4 (null when empty) |
// | 3 composite | handle of a record: 16-bit word, 16-bit count n, two handles, then n handles |
// | 4 date | day, month, year (16-bit each) |
// | 5 undefined | none (in compiled code an array type in byte 2, a word at 3) |
// | 6 boolean | a byte, 0 or 1 |
// | 8 integer | 16-bit |
// | 9 long, 11 time | 32-bit |
// | 10 picture, 30 BLOB | 32-bit size; handle of the data at 6 |
// | 13 two-dimensional array | 32-bit row count; handle of count + 1 rows of 12 bytes at 6; 16-bit current row at 10 |
// | 14-22, 26, 31, 32 arrays | 32-bit element count (element 0 not counted); handle at 6; 16-bit current element at 10 |
// | 23 pointer | handle of a PointerRecord |
// | 24 string | 16-bit width (at most 255); a length-prefixed string of up to 255 characters at 4 |
// | 25 eight-byte integer | one native 64-bit integer (GetEightByteValue, SetEightByteValue) |
//
// The short form of a value is its first 12 bytes: the rows of a
// two-dimensional array and the constants of tokenized code are kept so.
// Codes 7, 12 and 27-29 are carried in the short form and own nothing.
#pragma once

#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/MacTypes.h"

#include <cstring>

#pragma pack(push, 1)
struct TypedValue {
    uint8_t type;
    uint8_t kind;
    uint8_t payload[258];
};
static_assert(sizeof(TypedValue) == 260);

// What a pointer value points at (38 bytes). A non-zero kind is a variable:
// its scope (0 local, 1 process, 2 interprocess), its name as a 32-byte
// length-prefixed string buffer and the element index (-1: the whole
// variable). Kind 0 is a table or field: the field number, the table number,
// the count of subtable levels and the subtable fields.
struct PointerRecord {
    uint8_t kind;
    uint8_t scope;
    union {
        struct {
            uint8_t name[32];
            int32_t element;
        } variable;
        struct {
            int16_t field;
            int16_t table;
            int16_t levels;
            int16_t path[5];
        } field;
    };
};
static_assert(sizeof(PointerRecord) == 38);
#pragma pack(pop)

enum : uint8_t {
    kAlphaValue = 0,
    kRealValue = 1,
    kTextValue = 2,
    kCompositeValue = 3,
    kDateValue = 4,
    kUndefinedValue = 5,
    kBooleanValue = 6,
    kIntegerValue = 8,
    kLongValue = 9,
    kPictureValue = 10,
    kTimeValue = 11,
    kTwoDimensionalArray = 13,
    kRealArray = 14,
    kIntegerArray = 15,
    kLongArray = 16,
    kDateArray = 17,
    kTextArray = 18,
    kPictureArray = 19,
    kPointerArray = 20,
    kStringArray = 21,
    kBooleanArray = 22,
    kPointerValue = 23,
    kStringValue = 24,
    kEightByteValue = 25,
    kEightByteArray = 26,
    kBlobValue = 30,
    kBlobArray = 31,
    kTimeArray = 32,
};

// kValuePayload and kValueTextHandle (text: after the 16-bit length) are in
// EngineTypeCodes.h, shared with the plug-in interface.
constexpr int kValueBlockHandle = 6;  // picture, BLOB, arrays: after the 32-bit size or count
constexpr int kValueArrayCurrent = 10;
constexpr int kValueStringText = 4;   // string: after the 16-bit width
constexpr int kShortValueSize = 12;
constexpr int kAlphaValueLength = 81;
// An element of a text array: 16-bit length, then the handle.
constexpr int kTextElementSize = 6;

// The eight-byte integer of a value (or an element of an eight-byte array):
// the one place its payload is read and written.
inline int64_t GetEightByteValue(const uint8_t* payload) {
    int64_t x;
    std::memcpy(&x, payload, 8);
    return x;
}
inline void SetEightByteValue(uint8_t* payload, int64_t x) { std::memcpy(payload, &x, 8); }
inline int64_t GetEightByteValue(const TypedValue* value) { return GetEightByteValue(value->payload); }
inline void SetEightByteValue(TypedValue* value, int64_t x) { SetEightByteValue(value->payload, x); }

inline bool IsArrayValueType(uint8_t type) {
    return (type >= kTwoDimensionalArray && type <= kBooleanArray) || type == kEightByteArray || type == kBlobArray ||
           type == kTimeArray;
}

// Frees what the value owns and leaves it undefined, its size and handle
// words cleared. Disposing an undefined value changes nothing.
void DisposeValue(TypedValue* value);
// Copies the type and payload as they are, handles shared; the destination's
// old content is not released.
void CopyValueShallow(const TypedValue* source, TypedValue* destination);
// Disposes the destination, then copies the source with every owned handle
// duplicated. When an allocation fails, what was copied is freed, the
// destination is undefined and the memory error stays in LastToolboxError.
void DuplicateValue(const TypedValue* source, TypedValue* destination);
// The bytes the value's handles hold.
int32_t GetValueDataSize(const TypedValue* value);
// Converts the source into the type the target has and stores it there;
// false (target unchanged) when the pair does not convert.
bool ConvertValueInto(const TypedValue* source, TypedValue* target);
// A string value takes the text cut to its width; any other value becomes a
// text with a new handle of the characters (length 0 and a null handle when
// that cannot be had). The caller has disposed a non-string value first.
void SetValueFromPString(const uint8_t* string, TypedValue* value);
// The characters of an alpha, text or string value as a length-prefixed
// string of at most 80 (or 255) characters, never splitting a double-byte
// character; the empty string for any other type.
void CopyValueToPString80(const TypedValue* value, uint8_t* buffer);
void CopyValueToPString(const TypedValue* value, uint8_t* buffer);
// A new handle of the characters of a text or string value; null when there
// are none or no memory. The caller owns it.
Handle MakeTextHandleFromValue(const TypedValue* value);
// The field and record delimiters of text import and export, from the
// process variables "FLDdelimit" and "RECdelimit" (9 and 13 by default).
void GetDelimiterSettings(uint8_t* fieldDelimiter, uint8_t* recordDelimiter);
// Stores the characters into those variables, each keeping its type.
void SetDelimiterSettings(uint8_t fieldDelimiter, uint8_t recordDelimiter);
// Clears the string object and sets it from zero-terminated ANSI text.
class StringObject;
void SetStringFromAnsiText(StringObject* string, const char* text);
