// The LHA -lh5- scheme: LZSS over an 8192-byte dictionary, its literals,
// match lengths and match positions coded with static Huffman codes sent in
// front of each block of symbols.
//
// The stream, most significant bit first: per block a 16-bit symbol count,
// then three code-length tables, then the symbols.
// - The code-length code (19 symbols, count in 5 bits): lengths 0-6 in 3
//   bits, longer ones as 7 plus a run of 1 bits ended by a 0; after the
//   third length a 2-bit count of zero lengths follows.
// - The symbol code (510 symbols, count in 9 bits): each length through the
//   code-length code: 0 one zero, 1 a run of 3-18 zeros (4 more bits), 2 a
//   run of 20 or more (9 more bits), k + 2 the length k.
// - The position code (14 symbols, count in 4 bits), lengths as for the
//   code-length code.
// A table of count 0 names a single symbol that takes no bits. Symbols
// 0-255 are bytes; 253 + L a match of L bytes (3-256), followed by its
// position code j and, for j > 1, j - 1 more bits: distance - 1 is
// (1 << (j - 1)) + those bits (0 for j = 0, 1 for j = 1).
#include "engine/db/Compression.h"

#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <vector>

namespace {

constexpr int kCharCount = 510;     // literals and match lengths
constexpr int kPositionCount = 14;  // dictionary bits + 1
constexpr int kLengthCodeCount = 19;
constexpr int kCharBits = 9, kPositionBits = 4, kLengthCodeBits = 5;
constexpr int kMaxCodeLength = 16;
constexpr int32_t kDictionary = 8192;
constexpr int kMinMatch = 3, kMaxMatch = 256;
constexpr int32_t kBlockSymbols = 16384;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 256;

// --- Bits -------------------------------------------------------------------------

struct BitWriter {
    uint8_t* out;
    int32_t capacity;
    int32_t position = 0;
    uint32_t pending = 0;
    int count = 0;
    bool overflow = false;

    void Emit(uint8_t byte) {
        if (position < capacity) out[position++] = byte;
        else overflow = true;
    }
    void Put(int n, uint32_t value) {
        if (n <= 0) return;
        pending = (pending << n) | (value & ((1u << n) - 1));
        count += n;
        while (count >= 8) {
            count -= 8;
            Emit(uint8_t(pending >> count));
        }
        pending &= (1u << count) - 1;
    }
    void Flush() {
        if (count > 0) Emit(uint8_t(pending << (8 - count)));
        count = 0;
        pending = 0;
    }
};

struct BitReader {
    const uint8_t* in;
    int32_t length;
    int32_t position = 0;
    uint32_t pending = 0;
    int count = 0;
    bool error = false;

    // n bits (at most 16); reading past the end is an error.
    uint32_t Get(int n) {
        if (n <= 0) return 0;
        while (count < n) {
            if (position >= length) {
                error = true;
                return 0;
            }
            pending = (pending << 8) | in[position++];
            count += 8;
        }
        count -= n;
        uint32_t value = (pending >> count) & ((1u << n) - 1);
        pending &= (1u << count) - 1;
        return value;
    }
};

// --- Codes --------------------------------------------------------------------------

// Code lengths of at most 16 bits for the frequencies, and the canonical
// codes (shorter codes first, in symbol order within a length). Answers
// the one symbol that needs no bits when fewer than two symbols occur
// (0 when none does), else -1.
int BuildCode(const uint32_t* frequency, int n, uint8_t* length, uint16_t* code) {
    std::vector<int> used;
    for (int i = 0; i < n; ++i) {
        length[i] = 0;
        code[i] = 0;
        if (frequency[i]) used.push_back(i);
    }
    if (used.empty()) return 0;
    if (used.size() == 1) return used[0];
    // Huffman's tree, leaves 0..n-1 and inner nodes after them.
    std::vector<int> parent(size_t(2 * n), -1);
    using Entry = std::pair<uint64_t, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (int s : used) queue.push({frequency[s], s});
    int next = n;
    while (queue.size() > 1) {
        Entry a = queue.top();
        queue.pop();
        Entry b = queue.top();
        queue.pop();
        parent[size_t(a.second)] = next;
        parent[size_t(b.second)] = next;
        queue.push({a.first + b.first, next++});
    }
    int lengthCount[kMaxCodeLength + 1] = {};
    for (int s : used) {
        int depth = 0;
        for (int node = s; parent[size_t(node)] >= 0; node = parent[size_t(node)]) ++depth;
        ++lengthCount[std::min(depth, kMaxCodeLength)];
    }
    // Too deep a tree: move codes up until the lengths fit again.
    uint32_t total = 0;
    for (int i = 1; i <= kMaxCodeLength; ++i) total += uint32_t(lengthCount[i]) << (kMaxCodeLength - i);
    while (total > (1u << kMaxCodeLength)) {
        --lengthCount[kMaxCodeLength];
        for (int i = kMaxCodeLength - 1; i > 0; --i) {
            if (lengthCount[i]) {
                --lengthCount[i];
                lengthCount[i + 1] += 2;
                break;
            }
        }
        --total;
    }
    // The most frequent symbols take the shortest codes.
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return frequency[a] > frequency[b]; });
    size_t k = 0;
    for (int bits = 1; bits <= kMaxCodeLength; ++bits)
        for (int c = 0; c < lengthCount[bits]; ++c) length[used[k++]] = uint8_t(bits);
    uint16_t start[kMaxCodeLength + 2] = {};
    for (int bits = 1; bits <= kMaxCodeLength; ++bits)
        start[bits + 1] = uint16_t((start[bits] + lengthCount[bits]) << 1);
    for (int i = 0; i < n; ++i)
        if (length[i]) code[i] = start[length[i]]++;
    return -1;
}

// A decoding table: the symbols sorted by code length, and the count of
// each length; or one symbol that takes no bits.
struct Decoder {
    int constant = -1;
    uint16_t count[kMaxCodeLength + 1] = {};
    uint16_t symbol[kCharCount] = {};
};

// False for lengths that no prefix code has (over-subscribed).
bool BuildDecoder(Decoder& d, const uint8_t* length, int n) {
    d = Decoder();
    for (int i = 0; i < n; ++i) ++d.count[length[i]];
    int32_t left = 1;
    for (int bits = 1; bits <= kMaxCodeLength; ++bits) {
        left = left * 2 - d.count[bits];
        if (left < 0) return false;
    }
    uint16_t offset[kMaxCodeLength + 2] = {};
    for (int bits = 1; bits <= kMaxCodeLength; ++bits) offset[bits + 1] = uint16_t(offset[bits] + d.count[bits]);
    for (int i = 0; i < n; ++i)
        if (length[i]) d.symbol[offset[length[i]]++] = uint16_t(i);
    d.count[0] = 0;
    return true;
}

// The next symbol; -1 when the bits match no code.
int DecodeSymbol(BitReader& r, const Decoder& d) {
    if (d.constant >= 0) return d.constant;
    int32_t code = 0, first = 0, index = 0;
    for (int bits = 1; bits <= kMaxCodeLength; ++bits) {
        code |= int32_t(r.Get(1));
        if (r.error) return -1;
        int32_t count = d.count[bits];
        if (code - first < count) return d.symbol[index + code - first];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// --- Encoding ----------------------------------------------------------------------

void WriteCodeLengths(BitWriter& w, const uint8_t* length, int n, int countBits, int special) {
    while (n > 0 && length[n - 1] == 0) --n;
    w.Put(countBits, uint32_t(n));
    for (int i = 0; i < n;) {
        int k = length[i++];
        if (k <= 6) w.Put(3, uint32_t(k));
        else w.Put(k - 3, (1u << (k - 3)) - 2);
        if (i == special) {
            while (i < 6 && length[i] == 0) ++i;
            w.Put(2, uint32_t((i - 3) & 3));
        }
    }
}

// Runs of zero lengths in the symbol code's lengths, as the code-length code sees them.
template <typename Visit> void WalkCharLengths(const uint8_t* length, Visit visit) {
    int n = kCharCount;
    while (n > 0 && length[n - 1] == 0) --n;
    for (int i = 0; i < n;) {
        int k = length[i++];
        if (k != 0) {
            visit(k + 2, 0);
            continue;
        }
        int run = 1;
        while (i < n && length[i] == 0) {
            ++i;
            ++run;
        }
        if (run <= 2) {
            for (int j = 0; j < run; ++j) visit(0, 0);
        } else if (run <= 18) {
            visit(1, run - 3);
        } else if (run == 19) {
            visit(0, 0);
            visit(1, 15);
        } else {
            visit(2, run - 20);
        }
    }
}

int PositionCode(uint32_t d) {
    int j = 0;
    while (d) {
        ++j;
        d >>= 1;
    }
    return j;
}

void SendBlock(BitWriter& w, const uint16_t* chars, const uint16_t* distances, int32_t count) {
    uint32_t charFrequency[kCharCount] = {}, positionFrequency[kPositionCount] = {};
    for (int32_t k = 0; k < count; ++k) {
        ++charFrequency[chars[k]];
        if (chars[k] >= 256) ++positionFrequency[PositionCode(distances[k])];
    }
    uint8_t charLength[kCharCount], positionLength[kPositionCount], tLength[kLengthCodeCount];
    uint16_t charCode[kCharCount], positionCode[kPositionCount], tCode[kLengthCodeCount];
    int charRoot = BuildCode(charFrequency, kCharCount, charLength, charCode);
    w.Put(16, uint32_t(count));
    if (charRoot < 0) {
        uint32_t tFrequency[kLengthCodeCount] = {};
        WalkCharLengths(charLength, [&](int t, int) { ++tFrequency[t]; });
        int tRoot = BuildCode(tFrequency, kLengthCodeCount, tLength, tCode);
        if (tRoot < 0) {
            WriteCodeLengths(w, tLength, kLengthCodeCount, kLengthCodeBits, 3);
        } else {
            w.Put(kLengthCodeBits, 0);
            w.Put(kLengthCodeBits, uint32_t(tRoot));
        }
        int n = kCharCount;
        while (n > 0 && charLength[n - 1] == 0) --n;
        w.Put(kCharBits, uint32_t(n));
        WalkCharLengths(charLength, [&](int t, int extra) {
            w.Put(tLength[t], tCode[t]);
            if (t == 1) w.Put(4, uint32_t(extra));
            else if (t == 2) w.Put(kCharBits, uint32_t(extra));
        });
    } else {
        w.Put(kLengthCodeBits, 0);
        w.Put(kLengthCodeBits, 0);
        w.Put(kCharBits, 0);
        w.Put(kCharBits, uint32_t(charRoot));
    }
    int positionRoot = BuildCode(positionFrequency, kPositionCount, positionLength, positionCode);
    if (positionRoot < 0) {
        WriteCodeLengths(w, positionLength, kPositionCount, kPositionBits, -1);
    } else {
        w.Put(kPositionBits, 0);
        w.Put(kPositionBits, uint32_t(positionRoot));
    }
    for (int32_t k = 0; k < count; ++k) {
        int c = chars[k];
        w.Put(charLength[c], charCode[c]);
        if (c < 256) continue;
        uint32_t d = distances[k];
        int j = PositionCode(d);
        w.Put(positionLength[j], positionCode[j]);
        if (j > 1) w.Put(j - 1, d & ((1u << (j - 1)) - 1));
    }
}

uint32_t Hash3(const uint8_t* p) {
    return ((uint32_t(p[0]) << 10) ^ (uint32_t(p[1]) << 5) ^ p[2]) & ((1u << kHashBits) - 1);
}

// --- Decoding -----------------------------------------------------------------------

bool ReadCodeLengths(BitReader& r, Decoder& d, int n, int countBits, int special) {
    uint8_t length[kLengthCodeCount] = {};
    int count = int(r.Get(countBits));
    if (count == 0) {
        int c = int(r.Get(countBits));
        if (r.error || c >= n) return false;
        d = Decoder();
        d.constant = c;
        return true;
    }
    if (count > n) return false;
    for (int i = 0; i < count;) {
        int c = int(r.Get(3));
        if (c == 7) {
            while (r.Get(1) == 1 && !r.error)
                if (++c > kMaxCodeLength) return false;
        }
        if (r.error) return false;
        length[i++] = uint8_t(c);
        if (i == special) {
            int zeros = int(r.Get(2));
            if (i + zeros > n) return false;
            while (zeros-- > 0) length[i++] = 0;
        }
    }
    return !r.error && BuildDecoder(d, length, n);
}

bool ReadCharLengths(BitReader& r, const Decoder& t, Decoder& d) {
    uint8_t length[kCharCount] = {};
    int count = int(r.Get(kCharBits));
    if (count == 0) {
        int c = int(r.Get(kCharBits));
        if (r.error || c >= kCharCount) return false;
        d = Decoder();
        d.constant = c;
        return true;
    }
    if (count > kCharCount) return false;
    for (int i = 0; i < count;) {
        int c = DecodeSymbol(r, t);
        if (c < 0) return false;
        if (c > 2) {
            length[i++] = uint8_t(c - 2);
            continue;
        }
        int zeros = c == 0 ? 1 : c == 1 ? int(r.Get(4)) + 3 : int(r.Get(kCharBits)) + 20;
        if (r.error || i + zeros > kCharCount) return false;
        while (zeros-- > 0) length[i++] = 0;
    }
    return !r.error && BuildDecoder(d, length, kCharCount);
}

} // namespace

int32_t CompressLh5(const uint8_t* source, int32_t length, uint8_t* destination, int32_t capacity) {
    if (length <= 0) return 0;
    // The match finder's chains and the symbols of the whole input.
    size_t bytes = sizeof(int32_t) * ((size_t(1) << kHashBits) + size_t(kDictionary)) + 4 * size_t(length);
    Ptr state = TbxNewPtr(int32_t(bytes));
    if (!state) return memFullErr;
    auto* head = reinterpret_cast<int32_t*>(state);
    int32_t* previous = head + (1 << kHashBits);
    auto* chars = reinterpret_cast<uint16_t*>(previous + kDictionary);
    uint16_t* distances = chars + length;
    std::fill(head, head + (1 << kHashBits), -1);
    auto insert = [&](int32_t at) {
        if (length - at < kMinMatch) return;
        uint32_t h = Hash3(source + at);
        previous[at & (kDictionary - 1)] = head[h];
        head[h] = at;
    };
    int32_t symbols = 0;
    for (int32_t i = 0; i < length;) {
        int best = 0;
        int32_t bestDistance = 0;
        if (length - i >= kMinMatch) {
            int limit = int(std::min<int32_t>(kMaxMatch, length - i));
            int32_t candidate = head[Hash3(source + i)];
            for (int chain = 0; candidate >= 0 && i - candidate <= kDictionary && chain < kMaxChain; ++chain) {
                int n = 0;
                while (n < limit && source[candidate + n] == source[i + n]) ++n;
                if (n > best) {
                    best = n;
                    bestDistance = i - candidate;
                    if (n == limit) break;
                }
                int32_t older = previous[candidate & (kDictionary - 1)];
                if (older >= candidate) break; // the slot was taken by a newer position
                candidate = older;
            }
        }
        if (best >= kMinMatch) {
            chars[symbols] = uint16_t(253 + best);
            distances[symbols++] = uint16_t(bestDistance - 1);
            for (int k = 0; k < best; ++k) insert(i + k);
            i += best;
        } else {
            chars[symbols] = source[i];
            distances[symbols++] = 0;
            insert(i++);
        }
    }
    BitWriter w{destination, capacity};
    for (int32_t at = 0; at < symbols && !w.overflow; at += kBlockSymbols)
        SendBlock(w, chars + at, distances + at, std::min(kBlockSymbols, symbols - at));
    w.Flush();
    TbxDisposePtr(state);
    return w.overflow ? -1 : w.position;
}

int32_t ExpandLh5(const uint8_t* source, int32_t length, uint8_t* destination, int32_t expected) {
    constexpr int32_t kDamaged = -4;
    if (expected < 0) return kDamaged;
    BitReader r{source, length};
    Decoder lengthCode, charCode, positionCode;
    int32_t out = 0, blockLeft = 0;
    while (out < expected) {
        if (blockLeft == 0) {
            blockLeft = int32_t(r.Get(16));
            if (r.error || blockLeft == 0) return kDamaged;
            if (!ReadCodeLengths(r, lengthCode, kLengthCodeCount, kLengthCodeBits, 3)) return kDamaged;
            if (!ReadCharLengths(r, lengthCode, charCode)) return kDamaged;
            if (!ReadCodeLengths(r, positionCode, kPositionCount, kPositionBits, -1)) return kDamaged;
        }
        --blockLeft;
        int c = DecodeSymbol(r, charCode);
        if (c < 0) return kDamaged;
        if (c < 256) {
            destination[out++] = uint8_t(c);
            continue;
        }
        int32_t matchLength = c - 253;
        int j = DecodeSymbol(r, positionCode);
        if (j < 0) return kDamaged;
        int32_t distance = j <= 1 ? j : int32_t((1u << (j - 1)) + r.Get(j - 1));
        distance += 1;
        if (r.error || distance > out || matchLength > expected - out) return kDamaged;
        for (int32_t k = 0; k < matchLength; ++k, ++out) destination[out] = destination[out - distance];
    }
    return r.error ? kDamaged : out;
}
