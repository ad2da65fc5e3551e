/*
 * Makes damaged inputs from valid seeds, feeds them to a target and counts its answers.
 * RunFuzzCampaign sends each input through one local function, which copies it to a block of its
 * own before the call; MutateSeed supplies the damaged ones. A single generator serves a whole
 * campaign, so every input depends on the draws before it, and changing a seed or a round count
 * changes the later inputs as well. Apart from this, NewFuzzInput and DisposeFuzzInput wrap input
 * bytes in a handle and must be used as a pair, since the first may poison memory that the second
 * has to release.
 */
#include "engine/util/tests/FuzzInputs.h"

#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Some compilers announce the address sanitizer with a macro, others through __has_feature, so
// both are asked.
#define QZ_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_FUZZ_ASAN 1
#endif
#endif

FuzzInput NewFuzzInput(const uint8_t* data, size_t size) {
    FuzzInput input{0, size, 0};
    // Handle sizes are signed 32-bit, so a larger input would turn negative in the cast; it gets a
    // null handle instead.
    if (size > size_t(INT32_MAX)) return input;
    input.handle = TbxNewHandle(int32_t(size));
    if (!input.handle) return input;
    uint8_t* bytes = TbxDeref(input.handle);
    if (size > 0) std::memcpy(bytes, data, size);
#ifdef QZ_FUZZ_ASAN
    // The block's room past the data: the bytes up to the allocator's own
    // guard zone, which is poisoned already.
    size_t room = 0;
    while (room < 64 && !__asan_address_is_poisoned(bytes + size + room))
        ++room;
    // When 64 bytes go by without a poisoned one, the end of the block is not known, and nothing
    // is poisoned: the bytes could belong to something else.
    if (room < 64) {
        ASAN_POISON_MEMORY_REGION(bytes + size, room);
        input.poisoned = room;
    }
#endif
    return input;
}

// Resetting the struct at the end makes a second call return at once.
void DisposeFuzzInput(FuzzInput* input) {
    if (!input->handle) return;
#ifdef QZ_FUZZ_ASAN
    // The poison is lifted while the handle can still be dereferenced, because the allocator may
    // use those bytes again after the disposal.
    if (input->poisoned)
        ASAN_UNPOISON_MEMORY_REGION(TbxDeref(input->handle) + input->size, input->poisoned);
#endif
    TbxDisposeHandle(input->handle);
    *input = FuzzInput{0, 0, 0};
}

void FuzzCheck(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", message);
    std::abort();
}

namespace {

// Writes the low `width` bytes of the value and stops at the end of the buffer. 0x8000 in two
// bytes becomes 80 00 big-endian and 00 80 otherwise; 0x7FFFFFFF in two bytes becomes FF FF.
void PutField(FuzzBytes& b, size_t at, uint32_t value, size_t width, bool bigEndian) {
    for (size_t i = 0; i < width && at + i < b.size(); ++i) {
        size_t shift = 8 * (bigEndian ? width - 1 - i : i);
        b[at + i] = uint8_t(value >> shift);
    }
}

} // namespace

FuzzBytes MutateSeed(const FuzzSeed& seed, std::mt19937& rng) {
    FuzzBytes b = seed.bytes;
    // Answers 0 for an empty range, which avoids a remainder by zero.
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    for (int step = 0, steps = 1 + int(rng() % 4); step < steps; ++step) {
        switch (rng() % 6) {
        case 0: // bit flips
            for (int i = 0, n = 1 + int(rng() % 3); i < n && !b.empty(); ++i)
                b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1: { // a byte set to an edge value
            static const uint8_t kEdges[] = {0x00, 0xFF, 0x7F, 0x80};
            if (!b.empty()) b[pick(b.size())] = kEdges[rng() % 4];
            break;
        }
        case 2: { // bytes inserted
            // One past the last byte is a valid place too, so bytes can also be appended.
            size_t at = pick(b.size() + 1);
            FuzzBytes more(1 + pick(8));
            for (uint8_t& byte : more)
                byte = uint8_t(rng());
            b.insert(b.begin() + long(at), more.begin(), more.end());
            break;
        }
        case 3: // bytes removed
            if (!b.empty()) {
                size_t at = pick(b.size());
                // Limited to what follows the position: at 8 of 10 bytes, at most 2 are removed.
                size_t n = std::min(b.size() - at, 1 + pick(8));
                b.erase(b.begin() + long(at), b.begin() + long(at + n));
            }
            break;
        case 4: // a run copied over another place, or inserted there
            if (b.size() > 2) {
                size_t from = pick(b.size()), to = pick(b.size());
                size_t n = 1 + pick(std::min<size_t>(24, b.size() - from));
                // Copied out first, because inserting into the vector or overwriting it could
                // change the source bytes while they are being read.
                FuzzBytes run(b.begin() + long(from), b.begin() + long(from + n));
                if (rng() % 2)
                    b.insert(b.begin() + long(to), run.begin(), run.end());
                else
                    for (size_t i = 0; i < n && to + i < b.size(); ++i)
                        b[to + i] = run[i];
            }
            break;
        default: { // a size field set to an edge value
            // The offsets are those of the unchanged seed, so after an earlier insertion or
            // removal they may fall on other bytes, or past the end, where PutField writes
            // nothing. One time in four any position is taken.
            size_t at = seed.sizeFields.empty() || rng() % 4 == 0
                            ? pick(b.size())
                            : seed.sizeFields[pick(seed.sizeFields.size())];
            const uint32_t kValues[] = {0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFE,
                                        0x40000000, 0xFFFF,     0x7FFF,     0x8000,
                                        uint32_t(b.size()),     uint32_t(b.size() + 1),
                                        uint32_t(rng())};
            PutField(b, at, kValues[pick(std::size(kValues))], rng() % 3 ? 4 : 2, rng() % 2);
            break;
        }
        }
    }
    return b;
}

FuzzCounts RunFuzzCampaign(FuzzTarget target, const std::vector<FuzzSeed>& seeds, int rounds,
                           int noise, uint32_t randomSeed) {
    FuzzCounts counts;
    auto run = [&](const FuzzBytes& input) {
        // An exact-size copy, so that a read one byte past the end is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(input.size(), 1)]);
        std::copy(input.begin(), input.end(), exact.get());
        (target(input.empty() ? nullptr : exact.get(), input.size()) ? counts.accepted
                                                                     : counts.refused)++;
    };
    std::mt19937 rng(randomSeed);
    for (const FuzzSeed& seed : seeds) {
        // The bound is inclusive, so both the empty input and the whole seed are run: a seed of 15
        // bytes gives 16 inputs before its mutations.
        for (size_t cut = 0; cut <= seed.bytes.size(); ++cut)
            run(FuzzBytes(seed.bytes.begin(), seed.bytes.begin() + long(cut)));
        for (int round = 0; round < rounds; ++round)
            run(MutateSeed(seed, rng));
    }
    for (int round = 0; round < noise; ++round) {
        FuzzBytes bytes(1 + rng() % 128);
        for (uint8_t& byte : bytes)
            byte = uint8_t(rng());
        run(bytes);
    }
    return counts;
}
