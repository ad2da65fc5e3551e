// Language arrays: typed values whose payload holds the element count n
// (bytes 2-5), the handle of the element storage (6-9) and the current
// element number (10-11). Every array has an element 0 besides 1..n, so the
// storage holds n + 1 elements; searches start at 1.
//
// Element storage by array type: 13 two-dimensional (12-byte rows, each an
// array value or undefined), 14 reals (8), 15 integers (2), 16 longs (4),
// 17 dates (6: day, month, year), 18 texts (6: length, owned handle or 0),
// 19 pictures (4: owned handle or 0), 20 pointers (38-byte records), 21
// strings (a 16-bit slot size m, then slots of m bytes each holding a
// length-prefixed string of at most m - 1 characters), 22 booleans (a bit
// vector in whole 16-bit words, element i bit i & 7 of byte i >> 3), 26
// eight-byte integers (8), 31 BLOBs (4: owned handle), 32 times (4).
//
// Element access reports runtime errors through the current method: 53 an
// index out of range, 54 a value the array does not take, 52 a plain value
// stored into a row that is an array without a column.
#pragma once

#include "engine/core/Values.h"
#include "platform/toolbox/MacTypes.h"


enum : uint8_t {
    kTwoDimensionalArrayType = 13,
    kRealArrayType = 14,
    kIntegerArrayType = 15,
    kLongArrayType = 16,
    kDateArrayType = 17,
    kTextArrayType = 18,
    kPictureArrayType = 19,
    kPointerArrayType = 20,
    kStringArrayType = 21,
    kBooleanArrayType = 22,
    kEightByteArrayType = 26,
    kBlobArrayType = 31,
    kTimeArrayType = 32,
};
constexpr int32_t kPointerRecordSize = 38;

bool IsArrayType(uint8_t type);
// n for the array types; -1 for any other value.
int32_t ArraySize(const TypedValue* value);
// The slot size of a string array's storage (0 when none).
int16_t StringArraySlotSize(const TypedValue* value);

// --- Declaration ---
// Makes the value an array of count + 1 cleared elements of the array type
// the element type gives (5: the value's own array type); width > 0 makes
// strings. False (62 reported unless quiet; 61 for a type change while
// compiled code runs) when it cannot.
bool DeclareArray(TypedValue* value, uint8_t elementType, int32_t count, bool quiet, int16_t width);
// Empty arrays of one type (element 0 cleared, count 0); the value's old
// content is not released.
void NewRealArray(TypedValue* value);
void NewIntegerArray(TypedValue* value);
void NewLongArray(TypedValue* value);
void NewDateArray(TypedValue* value);
void NewTextArray(TypedValue* value);
void NewPictureArray(TypedValue* value);
void NewStringArray(TypedValue* value, int16_t slotSize);
void ClearToTextArray(TypedValue* value);
void ClearToNumberArray(TypedValue* value);

// --- Elements by index ---
// value := element (index, column) of the array; deep gives the value
// handles of its own. Outside 0..n: undefined and error 53.
void GetArrayElement(const TypedValue* array, int32_t index, int32_t column, bool deep, TypedValue* value);
// With the process's element index and second index, deep.
void GetCurrentArrayElement(const TypedValue* array, TypedValue* value);
// Stores the value, converted, into the element the process's indexes
// name; false when nothing was stored (an error was reported).
bool StoreCurrentArrayElement(TypedValue* array, const TypedValue* value);

// --- Typed operations (an index outside 0..n reads zero or empty and
// writes nothing; appending grows by one element; a failed resize leaves
// the array as it was with the memory error in LastToolboxError) ---
void AppendNumberElement(TypedValue* array, int32_t number);
void AppendRealElement(TypedValue* array, double number);
void AppendIntegerElement(TypedValue* array, int16_t number);
void AppendBooleanElement(TypedValue* array, bool truth);
void AppendDateElement(TypedValue* array, int16_t day, int16_t month, int16_t year);
void AppendTextElement(TypedValue* array, const uint8_t* text);
void AppendTextElementFromHandle(TypedValue* array, Handle text);
void AppendStringElement(TypedValue* array, const uint8_t* text);
void AppendPictureElement(TypedValue* array, Handle picture);
bool AppendValueToArray(TypedValue* array, const TypedValue* value);
void SetTextElement(TypedValue* array, int32_t n, const uint8_t* text);
void SetTextElementFromHandle(TypedValue* array, int32_t n, Handle text);
void SetPictureElement(TypedValue* array, int32_t n, Handle picture);
int16_t GetIntegerElement(const TypedValue* array, int32_t n);
int32_t GetNumberElementAsLong(const TypedValue* array, int32_t n);
double GetNumberElementAsReal(const TypedValue* array, int32_t n);
void GetTextElementAsPString(const TypedValue* array, int32_t n, uint8_t* out, int16_t maximum);
void GetTextElementAsHandle(const TypedValue* array, int32_t n, Handle text);
void GetStringElement(const TypedValue* array, int32_t n, uint8_t* out, int16_t maximum);
// out receives day, month and year; left alone outside 0..n.
void GetDateElement(const TypedValue* array, int32_t n, int16_t* out);

// --- Searching: the first match at or after the start, -1 when none ---
int32_t FindLongInArray(const TypedValue* array, int32_t number, int32_t start);
int32_t FindRealInArray(const TypedValue* array, double number, int32_t start);
int32_t FindIntegerInArray(const TypedValue* array, int16_t number, int32_t start);
int32_t FindTextInArray(const TypedValue* array, const uint8_t* text, int32_t start);
int32_t FindValueInArray(const TypedValue* array, const TypedValue* value, int32_t start);

// Deletes count elements from position (cut to the array's end).
void DeleteArrayElements(TypedValue* array, int32_t position, int32_t count);

// The byte size of one element of the array type (the slot size for
// strings, 0 for booleans and types without storage).
int32_t ArrayElementSize(const TypedValue* array);

// --- Sorting ---
// One key level: the position of its key array in the request's list
// (0-based) and its direction (non-zero ascending).
struct ArraySortKey {
    int16_t array;
    uint8_t ascending;
    uint8_t spare;
};
constexpr int kMaxSortLevels = 32;
// What a sort works on: the arrays to reorder (back-to-back 12-byte short
// forms sharing the element storage of the real arrays, so reordering them
// sorts those), the element count, the index of element numbers (entries
// 1..n, 32-bit; made and freed by SortArray), the current key level and the
// levels.
struct ArraySortRequest {
    int16_t arrayCount;
    Handle arrays;
    int32_t count;
    Handle index;
    int16_t level;
    int16_t levelCount;
    ArraySortKey keys[kMaxSortLevels];
};
// Sorts elements 1..n of the arrays by the keys (n the first key array's
// count); 0, a memory error, or -9996 when the stack ran short (nothing
// moved when that happened at the first level). Also left in LastError.
int16_t SortArray(ArraySortRequest* request);
void SortArrayInPlace(TypedValue* array, uint8_t ascending);
// The ordering and the equality at the current key level.
bool CompareArrayElementsMulti(int32_t a, int32_t b, const ArraySortRequest* request);
bool CompareArrayElements(int32_t a, int32_t b, const ArraySortRequest* request);
int16_t QuickSortArrayIndex(int32_t first, int32_t last, ArraySortRequest* request);
void ApplySortOrder(TypedValue* array, const ArraySortRequest* request);
// Tests: where the sort reads the stack space left (null: GetStackSpace).
void SetSortStackSpaceHook(int32_t (*hook)());
