// A compiled method called with parameters: the interpreter's value slots
// converted to the types the method's descriptor declares.
#include "engine/lang/compiled/CompiledManager.h"

#include "engine/core/Values.h"
#include "engine/lang/compiled/CompiledArena.h"
#include "engine/lang/compiled/RuntimeEntries.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace compiled {
namespace {

// Prepares a compiled call from an array of 260-byte value slots: slot 0 for the result, slots 1
// to count for the parameters. RunCompiledMethodWithParameters finds the descriptor in the
// method's resource and passes the slots in turn, each with its declared type word, to
// ConvertCompiledArgument. That works in the slot itself, except that text bound for a string gets
// a block of its own in the arena. Those blocks last only for the run and are freed whether it
// succeeds or fails. The first slot that does not convert stops the run.
constexpr FourCharCode kCodeType = MakeFourCharCode("MX86");
constexpr int kSlotSize = 260;
constexpr int16_t kParameterMismatch = 8;

void SetLong(uint8_t* slot, uint8_t type, int32_t value) {
    slot[0] = type;
    std::memcpy(slot + 2, &value, 4);
}

bool AcceptedAsTheyAre(uint8_t type) { return type == kIntegerValue || (type >= 25 && type <= 29) || type > 30; }

// The declared type word of parameter n (1-based): its own word, or the
// word for parameters beyond the declared ones.
uint16_t DeclaredWord(const uint8_t* descriptor, int16_t declared, int16_t n) {
    // The result's word is at offset 2, the word for extra parameters at 4, the declared ones from
    // 6. With two declared, parameter 2 reads offset 8 and parameter 3 falls back to 4.
    uint16_t word;
    std::memcpy(&word, descriptor + (n <= declared ? 6 + 2 * (n - 1) : 4), 2);
    return word;
}

void FreeTemporaries(const std::vector<uint32_t>& temporaries) {
    for (uint32_t block : temporaries) ArenaFree(block);
}

} // namespace

// Halves round upward: 2.5 gives 3, -2.5 gives -2. NaN becomes 0 and large values stop at the
// limits, because casting an out-of-range double to an integer is undefined.
int32_t RoundToLong(double x) {
    double r = std::floor(x + 0.5);
    if (r != r) return 0;
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return int32_t(r);
}

bool ConvertCompiledArgument(uint8_t* slot, uint16_t declared, uint8_t** converted, std::vector<uint32_t>* temporaries) {
    const uint8_t c = slot[0], d = uint8_t(declared >> 8);
    *converted = slot;
    if (c == d) {
        slot[1] = 3;
        if (c == kTextValue) {
            int16_t length;
            std::memcpy(&length, slot + 2, 2);
            Handle text;
            std::memcpy(&text, slot + 4, 4);
            // Empty text must carry no handle, so the handle is disposed and both length and
            // handle (bytes 2 to 7) are zeroed.
            if (length <= 0 && text) {
                TbxDisposeHandle(text);
                std::memset(slot + 2, 0, 6);
            }
        }
        return true;
    }
    if (AcceptedAsTheyAre(c)) return true;
    slot[1] = 3;
    if (c == kRealValue && (d == kLongValue || d == kTimeValue)) {
        // The real is copied out first, since the long is written over its first four bytes.
        double x;
        std::memcpy(&x, slot + 2, 8);
        SetLong(slot, d, RoundToLong(x));
        return true;
    }
    if ((c == kLongValue || c == kTimeValue) && (d == kRealValue || d == kLongValue || d == kTimeValue)) {
        if (d == kRealValue) {
            const double x = LongAt(slot + 2);
            slot[0] = kRealValue;
            std::memcpy(slot + 2, &x, 8);
        } else {
            slot[0] = d;
        }
        return true;
    }
    if (c == kTextValue && d == kStringValue) {
        int16_t length;
        Handle text;
        std::memcpy(&length, slot + 2, 2);
        std::memcpy(&text, slot + 4, 4);
        // A negative length counts as 0, and the handle's real size caps a length that claims
        // more.
        const int32_t have = text ? std::min<int32_t>(std::max<int16_t>(length, 0), TbxGetHandleSize(text)) : 0;
        const uint8_t capacity = uint8_t(declared & 0xFF);
        // Text too long for the string is cut: 25 characters with capacity 10 keep 10, in a block
        // of 15 bytes. The slot stays text and keeps its handle.
        const int32_t kept = std::min<int32_t>(have, capacity);
        const uint32_t block = ArenaAllocate(uint32_t(kept + 5));
        if (!block) return false;
        temporaries->push_back(block);
        uint8_t* string = ArenaSpan(block, uint32_t(kept + 5));
        string[0] = kStringValue;
        string[1] = 3;
        const int16_t width = capacity;
        std::memcpy(string + 2, &width, 2);
        string[4] = uint8_t(kept);
        if (kept) std::memcpy(string + 5, TbxDeref(text), size_t(kept));
        *converted = string;
        return true;
    }
    if (c == kStringValue && d == kTextValue) {
        const uint8_t length = slot[4];
        Handle text = TbxNewHandle(length);
        if (!text) return false;
        // The characters must be copied before the slot is rewritten, as the new handle at bytes 4
        // to 7 covers the length byte and the first three characters.
        if (length) std::memcpy(TbxDeref(text), slot + 5, length);
        slot[0] = kTextValue;
        const int16_t textLength = length;
        std::memcpy(slot + 2, &textLength, 2);
        std::memcpy(slot + 4, &text, 4);
        return true;
    }
    return false;
}

bool RunCompiledMethodWithParameters(int16_t method, int32_t, int16_t count, uint8_t* slots) {
    Handle code = GetResource(kCodeType, method, 0);
    int16_t declared = 0;
    const int32_t at = code ? FindParameterDescriptor(reinterpret_cast<const uint8_t*>(TbxDeref(code)),
                                                       TbxGetHandleSize(code), &declared)
                            : -1;
    if (at < 0 || !slots || count < 0) {
        ShowCompiledCodeMessage(kParameterMismatch);
        return false;
    }
    // The descriptor is a raw pointer into the resource, so the handle stays locked while
    // conversions allocate memory. The saved state is put back instead of unlocking, in case it
    // was locked already.
    const uint8_t state = TbxHGetState(code);
    TbxLockHandle(code);
    const uint8_t* descriptor = reinterpret_cast<const uint8_t*>(TbxDeref(code)) + at;
    uint16_t resultWord;
    std::memcpy(&resultWord, descriptor + 2, 2);
    uint8_t* result = slots;
    // An undefined result takes the declared type, so the conversion below finds equal types and
    // accepts it.
    if (result[0] == kUndefinedValue) {
        std::memset(result, 0, kSlotSize);
        result[0] = uint8_t(resultWord >> 8);
        result[1] = 3;
        if (result[0] == kStringValue) {
            const int16_t width = int16_t(resultWord & 0xFF);
            std::memcpy(result + 2, &width, 2);
        }
    }
    std::vector<uint32_t> temporaries;
    std::vector<uint8_t*> addresses(size_t(count) + 1);
    bool fits = ConvertCompiledArgument(result, resultWord, &addresses[0], &temporaries);
    for (int16_t n = 1; fits && n <= count; ++n)
        fits = ConvertCompiledArgument(slots + n * kSlotSize, DeclaredWord(descriptor, declared, n), &addresses[n],
                                       &temporaries);
    TbxHSetState(code, state);
    if (!fits) {
        FreeTemporaries(temporaries);
        ShowCompiledCodeMessage(kParameterMismatch);
        return false;
    }
    // The call itself (the addresses, then the count, on the native stack)
    // needs native code and is not made.
    FreeTemporaries(temporaries);
    return true;
}

} // namespace compiled
