/*
 * Converts saved query lines in place between their stored and in-memory byte orders.
 * SwapQueryLines walks the records, ValueConverts decides from the field and table numbers whether
 * the comparison value is touched, and ConvertValue changes it according to the field type.
 */
#include "engine/lang/memory/QueryLines.h"

#include "engine/db/Structure.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/memory/HandleLock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <cstring>

namespace {

enum : uint8_t { kReal = 1, kDate = 4, kBoolean = 6, kInteger = 8, kLong = 9, kTime = 11 };
constexpr int kValueOffset = 8;

// One value in place (the block need not be aligned).
void SwapWordAt(uint8_t* p) {
    TbxSwapWordArray(p, 1);
}
void SwapLongAt(uint8_t* p) {
    TbxSwapLongArray(p, 1);
}

int16_t WordAt(const uint8_t* p) {
    int16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

// In a table of five fields, numbers 1 to 5 and any negative number pass, while 0 and 6 do not.
bool ValueConverts(const uint8_t* line, int16_t defaultTable) {
    int16_t field = WordAt(line), table = WordAt(line + 2);
    if (table == 0) table = defaultTable;
    int16_t fieldCount = TableFieldCount(table);
    if (fieldCount < 0) return false;
    return field < 0 || (field >= 1 && field <= fieldCount);
}

void ConvertValue(uint8_t* value, uint8_t type, bool fromStorage) {
    switch (type) {
    case kReal:
        if (fromStorage) {
            // The local copy is needed because both forms start at the same address: ten bytes in
            // storage, eight in memory.
            double real;
            MacExtendedToDouble(value, &real);
            std::memcpy(value, &real, 8);
        } else {
            double real;
            std::memcpy(&real, value, 8);
            DoubleToMacExtended(real, value);
        }
        break;
    case kDate:
        TbxSwapWordArray(value, 3);
        break;
    case kBoolean:
    case kInteger:
        SwapWordAt(value);
        break;
    case kLong:
    case kTime:
        SwapLongAt(value);
        break;
    default:
        break;
    }
}

} // namespace

void SwapQueryLines(Handle lines, int32_t count, int16_t defaultTable, uint8_t fromStorage) {
    if (!lines || count <= 0) return;
    // A count beyond the block stops at its last whole line.
    int32_t available = TbxGetHandleSize(lines) / kQueryLineSize;
    if (count > available) count = available;
    // The loop keeps a raw pointer into the block, so the block must not move until it ends.
    HandleLock lock(lines);
    uint8_t* line = lock.Address();
    for (int32_t i = 0; i < count; ++i, line += kQueryLineSize) {
        // ValueConverts needs the numbers in host order, so they are swapped first when loading
        // and last when storing. Swapped too early, field 2 would be looked up as 512.
        if (fromStorage) {
            SwapWordAt(line + 2);
            SwapWordAt(line);
        }
        if (ValueConverts(line, defaultTable))
            ConvertValue(line + kValueOffset, line[6], fromStorage != 0);
        if (!fromStorage) {
            SwapWordAt(line + 2);
            SwapWordAt(line);
        }
    }
}
