/*
 * Checks a packed list of code items and reports the resource numbers found in it through a
 * callback. WalkCodeItems reads the four-byte head and walks the sequences one behind the other
 * with WalkCodeItem, which calls itself for a sequence nested in an item. The position is carried
 * from sequence to sequence, and the list counts as well formed when the last one ends exactly at
 * the block's size. A false result does not take back callbacks already made.
 */
#include "engine/db/ItemLists.h"

#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

constexpr uint8_t kItemListKind = 13;
// Nested sequences deeper than this are refused, so that a damaged list
// cannot exhaust the stack of the process walking it.
constexpr int16_t kMaxNesting = 64;

// Every field is read only after its bytes are known to lie in the data.
struct Reader {
    const uint8_t* data;
    int64_t size;
    // The sum is made in 64 bits, so a length near the 32-bit limit read from the data cannot wrap
    // and pass.
    bool Has(int64_t at, int64_t length) const { return at >= 0 && length >= 0 && at + length <= size; }
    bool Word(int64_t at, int16_t* value) const {
        if (!Has(at, 2)) return false;
        std::memcpy(value, data + at, 2);
        return true;
    }
    bool Long(int64_t at, int32_t* value) const {
        if (!Has(at, 4)) return false;
        std::memcpy(value, data + at, 4);
        return true;
    }
    // The end of the length-prefixed string at `at` (its length plus one,
    // rounded up to even), or -1 when it leaves the data.
    int64_t StringEnd(int64_t at) const {
        if (!Has(at, 1)) return -1;
        // Length 4 takes 6 bytes (length byte, text and one pad byte); length 5 takes 6 as well.
        int64_t end = at + ((int64_t(data[at]) + 2) & ~int64_t(1));
        return end <= size ? end : -1;
    }
};

int64_t Even(int64_t n) { return (n + 1) & ~int64_t(1); }

// The tail of kinds 1 and 9 from `at`; its end or -1.
int64_t TailEnd(const Reader& r, int64_t at) {
    int16_t word;
    if (!r.Word(at, &word)) return -1;
    // A word of -2 takes four bytes and is followed by the word that decides: 0 ends the tail,
    // anything else means that a string 70 bytes on from that word ends it.
    if (word == -2) {
        at += 4;
        if (!r.Word(at, &word)) return -1;
    }
    if (word == 0) return at + 2;
    return r.StringEnd(at + 70);
}

} // namespace

bool WalkCodeItem(const uint8_t* data, int32_t* position, int32_t size, int16_t depth, int32_t context,
                  CodeItemCallback callback, int32_t callbackValue, void* userData) {
    static const uint8_t kUnnamed[] = {4, ' ', '.', '.', '.'};
    if (depth > kMaxNesting) return false;
    Reader r{data, size};
    int64_t p = *position;
    for (;;) {
        if (!r.Has(p, 1)) return false;
        uint8_t kind = data[p];
        // Stays -1 when a field leaves the data or the kind is unknown. Such an item has no known
        // length, so the walk cannot go on and fails.
        int64_t next = -1;
        int16_t resource = 0;
        const uint8_t* name = nullptr;
        uint8_t nameCopy[256];
        switch (kind) {
        case 0: next = p + 2; break;
        case 1:
            if (r.Word(p + 28, &resource) && r.StringEnd(p + 30) >= 0) next = TailEnd(r, r.StringEnd(p + 30));
            name = kUnnamed;
            break;
        case 2: case 3: case 4: case 6: next = p + 36; break;
        case 5: case 20: {
            int16_t length;
            if (r.Word(p + 30, &length) && length >= 0) next = p + 32 + Even(length);
            break;
        }
        case 9: {
            int64_t nameEnd = r.StringEnd(p + 10);
            if (nameEnd < 0 || !r.Word(p + 36, &resource) || r.StringEnd(p + 44) < 0) break;
            // At most 256 bytes with the length byte, which nameCopy just holds. The copy is good
            // for the length of the callback.
            std::memcpy(nameCopy, data + p + 10, size_t(data[p + 10]) + 1);
            name = nameCopy;
            next = TailEnd(r, r.StringEnd(p + 44));
            break;
        }
        case 10: {
            int32_t length;
            if (r.Long(p + 10, &length) && length >= 0) next = p + 14 + Even(length);
            break;
        }
        case 11: next = p + 50; break;
        case 18: {
            if (p + 10 > size) break;
            int32_t inner = int32_t(p + 10);
            // A copy of the position, so that a nested sequence that fails leaves *position at the
            // item enclosing it.
            if (WalkCodeItem(data, &inner, size, int16_t(depth + 1), context, callback, callbackValue, userData))
                next = inner;
            break;
        }
        case 19: next = p + 40; break;
        default: break;
        }
        if (next < 0 || next > size) return false;
        if (resource != 0 && callback) callback(resource, name, context, callbackValue, userData);
        p = next;
        *position = int32_t(p);
        if (kind == 0) return true;
    }
}

bool WalkCodeItems(const uint8_t*, Handle itemList, int32_t context, CodeItemCallback callback,
                   int32_t callbackValue, void* userData) {
    if (!itemList) return false;
    int32_t size = TbxGetHandleSize(itemList);
    const uint8_t* data = TbxDeref(itemList);
    int16_t sequences = 0;
    if (size < 4 || data[0] != kItemListKind) return false;
    std::memcpy(&sequences, data + 2, 2);
    if (sequences <= 0) return false;
    int32_t position = 4;
    for (int16_t s = 0; s < sequences; ++s)
        if (!WalkCodeItem(data, &position, size, 0, context, callback, callbackValue, userData)) return false;
    return position == size;
}
