// Operations that have nothing to do in this system but must exist for their
// callers (each ignores its arguments), the real eight-byte integer
// operations that stand beside them for the type-25 value, and the default
// records of command options and data-entry attributes.
//
// Eight-byte integers wrap around in two's complement like the long type;
// division truncates, the remainder takes the dividend's sign, and a zero
// divisor gives 0 as it does for longs; a real converts with the toolbox
// rounding (as for longs), 0 when it is not a number or lies outside the
// range; the narrow conversions keep the low bits.
// Comparisons answer 0 equal, 1 when a sorts after b, 2 when before.
//
// EntryFilterRecord (69 bytes as created): words of -1 at 0, 4 and 8; bytes
// of 0 at 2, 3, 6, 7; two 12-byte slots at 10 and 22 whose first byte is a
// kind code (5); the enterable byte at 34 (1); a byte at 35; a 32-byte
// length-prefixed string at 36; the entry filter text (a length-prefixed
// string) at 68, the record growing with it.
#pragma once

#include "platform/toolbox/MacTypes.h"

void NoOpCallback2(void*, void*);
void NoOpCallback2b(void*, void*);
void NoOpCallback2c(void*, void*);
void NoOpCallback3(void*, void*, void*);
void NoOpCallback3b(void*, void*, void*);
void NoOpCallback3c(void*, void*, void*);
void NoOpCallback3d(void*, void*, void*);
void NoOpMessageHook(void*);
void NoOpProcedure();
double ZeroRealCallback(const void*);
int16_t ZeroShortCallback(const void*);
int32_t ZeroIntCallback(const void*);
int64_t ZeroInt64Callback(const void*);
int64_t ZeroInt64CallbackB(const void*);
bool FalseCallback2(void*, void*);
int16_t ZeroShortCallback2(const void*, const void*);

// The eight-byte operations, with the shapes of the placeholders they stand
// beside: result := a op b.
void AddInt64(const int64_t* a, const int64_t* b, int64_t* result);
void SubtractInt64(const int64_t* a, const int64_t* b, int64_t* result);
void MultiplyInt64(const int64_t* a, const int64_t* b, int64_t* result);
void DivideInt64(const int64_t* a, const int64_t* b, int64_t* result);
void RemainderInt64(const int64_t* a, const int64_t* b, int64_t* result);
double Int64ToReal(const int64_t* value);
int16_t Int64ToShort(const int64_t* value);
int32_t Int64ToInt(const int64_t* value);
int64_t RealToInt64(const double* value);
int16_t CompareInt64(const int64_t* a, const int64_t* b);
// Decimal text as a length-prefixed string ("-" and up to 19 digits).
void Int64ToText(int64_t value, uint8_t* text);

constexpr int32_t kEntryFilterRecordSize = 69;
constexpr int32_t kCommandOptionsSize = 39;
void InitCommandOptions(uint8_t* record);
Handle NewEntryFilterRecord();
void DisposeEntryFilterRecord(Handle* record);
void DropDefaultEntryFilter(Handle* record);
