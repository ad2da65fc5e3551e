#include "engine/util/resources/PlaceholderOperations.h"

#include "engine/util/memory/MemoryWrappers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Numerics.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

void NoOpCallback2(void*, void*) {}
void NoOpCallback2b(void*, void*) {}
void NoOpCallback2c(void*, void*) {}
void NoOpCallback3(void*, void*, void*) {}
void NoOpCallback3b(void*, void*, void*) {}
void NoOpCallback3c(void*, void*, void*) {}
void NoOpCallback3d(void*, void*, void*) {}
void NoOpMessageHook(void*) {}
void NoOpProcedure() {}
double ZeroRealCallback(const void*) {
    return 0.0;
}
int16_t ZeroShortCallback(const void*) {
    return 0;
}
int32_t ZeroIntCallback(const void*) {
    return 0;
}
int64_t ZeroInt64Callback(const void*) {
    return 0;
}
int64_t ZeroInt64CallbackB(const void*) {
    return 0;
}
bool FalseCallback2(void*, void*) {
    return false;
}
int16_t ZeroShortCallback2(const void*, const void*) {
    return 0;
}

// Signed overflow is undefined in C++, so the sum is formed unsigned and converted back:
// 9223372036854775807 + 1 gives -9223372036854775808.
void AddInt64(const int64_t* a, const int64_t* b, int64_t* result) {
    *result = int64_t(uint64_t(*a) + uint64_t(*b));
}
void SubtractInt64(const int64_t* a, const int64_t* b, int64_t* result) {
    *result = int64_t(uint64_t(*a) - uint64_t(*b));
}
void MultiplyInt64(const int64_t* a, const int64_t* b, int64_t* result) {
    *result = int64_t(uint64_t(*a) * uint64_t(*b));
}
void DivideInt64(const int64_t* a, const int64_t* b, int64_t* result) {
    if (*b == 0)
        *result = 0;
    else if (*b == -1)
        *result = int64_t(0 - uint64_t(*a)); // the one quotient that overflows wraps
    else
        *result = *a / *b;
}
double Int64ToReal(const int64_t* value) {
    return double(*value);
}
// Values beyond 16 bits lose their high part: 65537 gives 1 and 40000 gives -25536.
int16_t Int64ToShort(const int64_t* value) {
    return int16_t(uint16_t(uint64_t(*value)));
}
int32_t Int64ToInt(const int64_t* value) {
    return int32_t(uint32_t(uint64_t(*value)));
}
int64_t RealToInt64(const double* value) {
    double r = TbxRoundToIntegral(*value);
    // The test is negated so that a NaN, which fails both comparisons, also gives 0. The upper
    // bound is exclusive because 2^63 itself does not fit.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return 0;
    return int64_t(r);
}
void RemainderInt64(const int64_t* a, const int64_t* b, int64_t* result) {
    // -1 divides everything; asking the processor would trap on the lowest value.
    *result = *b == 0 || *b == -1 ? 0 : *a % *b;
}
int16_t CompareInt64(const int64_t* a, const int64_t* b) {
    return *a == *b ? 0 : (*a > *b ? 1 : 2);
}

// The text needs room for 24 bytes, the range offered to the conversion; -45 becomes a length of 3
// and then "-45".
void Int64ToText(int64_t value, uint8_t* text) {
    // The decimal digits as printf's "%lld" writes them, without its cost.
    char* end = std::to_chars(reinterpret_cast<char*>(text + 1), reinterpret_cast<char*>(text + 24), value).ptr;
    text[0] = uint8_t(end - reinterpret_cast<char*>(text + 1));
}

void InitCommandOptions(uint8_t* record) {
    static const uint8_t kBytes[6] = {1, 1, 0, 1, 1, 1};
    std::memcpy(record, kBytes, 6);
    // Clears 33 bytes after the first six, filling all 39 of the record.
    std::memset(record + 6, 0, 8 * 4 + 1);
}

namespace {
constexpr int16_t kDefaultKind = 5;
void PutWord(uint8_t* p, int16_t v) {
    std::memcpy(p, &v, 2);
}
int16_t GetWord(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
} // namespace

Handle NewEntryFilterRecord() {
    Handle h = NewHandleChecked(kEntryFilterRecordSize);
    if (!h) return 0;
    uint8_t* p = TbxDeref(h);
    std::memset(p, 0, kEntryFilterRecordSize);
    PutWord(p, -1);
    PutWord(p + 4, -1);
    PutWord(p + 8, -1);
    p[10] = kDefaultKind;
    p[22] = kDefaultKind;
    p[34] = 1;
    return h;
}

void DisposeEntryFilterRecord(Handle* record) {
    if (!*record) return;
    DisposeHandleChecked(*record);
    *record = 0;
}

// The size is checked first because byte 68 is read. Strings count as empty by their length byte
// alone, and the caller's handle becomes 0 when the record is dropped.
void DropDefaultEntryFilter(Handle* record) {
    if (!*record || TbxGetHandleSize(*record) < kEntryFilterRecordSize) return;
    const uint8_t* p = TbxDeref(*record);
    bool defaults = GetWord(p) == -1 && GetWord(p + 4) == -1 && GetWord(p + 8) == -1 && p[2] == 0 &&
                    p[6] == 0 && p[7] == 0 && p[36] == 0 && p[68] == 0 && p[10] == kDefaultKind &&
                    p[22] == kDefaultKind && p[34] != 0;
    if (defaults) DisposeEntryFilterRecord(record);
}
