// The LZRW3-A algorithm.
//
// The output starts with a 4-byte flag (its first byte 0: compressed, 1:
// the input copied as it is). Items follow in groups of up to 16, each group
// behind a 16-bit control word written low byte first whose bit i tells
// whether item i is a copy (2 bytes) or a literal (1 byte). A copy names an
// entry of a table of 4096 earlier positions and a length of 3 to 18 bytes:
// its first byte holds the entry's high 4 bits and the length - 3, its
// second byte the entry's low 8 bits.
//
// Both sides keep the same table: 512 groups of 8 entries, the group chosen
// by a hash of the next three bytes, every entry starting at the string
// "123456789012345678". After a copy, the literals still waiting (at most
// two) and then the copy's own position enter their groups; a literal
// position enters once the two bytes after it are known. Entries are filled
// in turn through one cycling slot number.
#include "engine/db/Compression.h"

#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTableSize = 4096;
constexpr int kDepth = 8;
constexpr int kMinCopy = 3, kMaxCopy = 18;
constexpr int32_t kWorkingMemory = 16400; // the table, with room to align it
constexpr uint8_t kFlagCompressed = 0, kFlagCopied = 1;
// The position that stands for the start string; positions below 0 read it.
constexpr int32_t kStartPosition = -kMaxCopy;
const uint8_t kStartString[kMaxCopy + 1] = "123456789012345678";

uint8_t ByteAt(const uint8_t* data, int32_t at) { return at < 0 ? kStartString[at - kStartPosition] : data[at]; }

// The first entry of the group for the three bytes at p.
int32_t GroupOf(const uint8_t* p) {
    uint32_t mixed = (uint32_t(p[0]) << 8) ^ (uint32_t(p[1]) << 4) ^ p[2];
    return int32_t(((40543u * mixed) >> 4) & 511) * kDepth;
}

struct Table {
    int32_t* entry;
    int cycle = 0;
    void Enter(int32_t group, int32_t at) {
        entry[group + cycle] = at;
        cycle = (cycle + 1) & (kDepth - 1);
    }
    // The literals still waiting before a copy at `at`, then the copy.
    void EnterCopy(const uint8_t* data, int32_t at, int32_t group, int& literals) {
        for (int k = literals; k > 0; --k) Enter(GroupOf(data + at - k), at - k);
        literals = 0;
        Enter(group, at);
    }
    void EnterLiteral(const uint8_t* data, int32_t end, int& literals) {
        if (++literals < 3) return;
        Enter(GroupOf(data + end - 3), end - 3);
        literals = 2;
    }
};

int32_t* NewTable() {
    Ptr memory = TbxNewPtr(kWorkingMemory);
    if (!memory) return nullptr;
    auto* table = reinterpret_cast<int32_t*>(memory);
    std::fill(table, table + kTableSize, kStartPosition);
    return table;
}

} // namespace

int32_t CompressLzrw3a(const uint8_t* source, int32_t length, uint8_t* destination, int32_t capacity) {
    if (length < 0 || capacity < 4) return -1;
    int32_t* entries = NewTable();
    if (!entries) return memFullErr;
    Table table{entries};
    std::memset(destination, 0, 4);
    destination[0] = kFlagCompressed;
    int32_t out = 4, controlAt = -1;
    uint32_t control = 0;
    int items = 16, literals = 0;
    bool overflow = false;
    auto putControl = [&]() {
        if (controlAt < 0) return;
        destination[controlAt] = uint8_t(control);
        destination[controlAt + 1] = uint8_t(control >> 8);
    };
    for (int32_t i = 0; i < length && !overflow;) {
        if (items == 16) {
            putControl();
            if (out + 2 > capacity) {
                overflow = true;
                break;
            }
            controlAt = out;
            out += 2;
            control = 0;
            items = 0;
        }
        int best = 0, bestSlot = 0;
        int32_t group = 0;
        if (length - i >= kMinCopy) {
            group = GroupOf(source + i);
            int limit = int(std::min<int32_t>(kMaxCopy, length - i));
            for (int slot = 0; slot < kDepth; ++slot) {
                int32_t from = entries[group + slot];
                int n = 0;
                while (n < limit && ByteAt(source, from + n) == source[i + n]) ++n;
                if (n > best) {
                    best = n;
                    bestSlot = slot;
                }
            }
        }
        if (best >= kMinCopy) {
            if (out + 2 > capacity) {
                overflow = true;
                break;
            }
            int32_t index = group + bestSlot;
            destination[out++] = uint8_t(((index & 0xF00) >> 4) | (best - kMinCopy));
            destination[out++] = uint8_t(index & 0xFF);
            control |= 1u << items;
            table.EnterCopy(source, i, group, literals);
            i += best;
        } else {
            if (out + 1 > capacity) {
                overflow = true;
                break;
            }
            destination[out++] = source[i++];
            table.EnterLiteral(source, i, literals);
        }
        ++items;
    }
    putControl();
    TbxDisposePtr(reinterpret_cast<Ptr>(entries));
    return overflow ? -1 : out;
}

int32_t ExpandLzrw3a(const uint8_t* source, int32_t length, uint8_t* destination, int32_t expected) {
    constexpr int32_t kDamaged = -4;
    if (length < 4 || expected < 0) return kDamaged;
    if (source[0] == kFlagCopied) {
        if (length - 4 != expected) return kDamaged;
        std::memmove(destination, source + 4, size_t(expected));
        return expected;
    }
    int32_t* entries = NewTable();
    if (!entries) return memFullErr;
    Table table{entries};
    int32_t in = 4, out = 0;
    uint32_t control = 1;
    int literals = 0;
    int32_t result = kDamaged;
    while (in < length) {
        if (control == 1) {
            if (length - in < 2) break;
            control = 0x10000u | source[in] | (uint32_t(source[in + 1]) << 8);
            in += 2;
            if (in == length) break; // a control word with no items after it
        }
        if (control & 1) {
            if (length - in < 2) break;
            uint8_t first = source[in++];
            int32_t index = ((first & 0xF0) << 4) | source[in++];
            int32_t n = (first & 0x0F) + kMinCopy;
            if (n > expected - out) break;
            int32_t from = entries[index], at = out;
            for (int32_t k = 0; k < n; ++k) destination[out++] = ByteAt(destination, from + k);
            table.EnterCopy(destination, at, index & ~(kDepth - 1), literals);
        } else {
            if (out >= expected) break;
            destination[out++] = source[in++];
            table.EnterLiteral(destination, out, literals);
        }
        control >>= 1;
    }
    if (in == length && out == expected) result = out;
    TbxDisposePtr(reinterpret_cast<Ptr>(entries));
    return result;
}
