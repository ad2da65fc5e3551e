/*
 * Offers two independent sources of random values: a repeatable sequence stepped from one
 * process-wide seed, and bytes from the kernel or from a replacement source.
 */
#include "platform/toolbox/Random.h"

#include <sys/random.h>

#include <cerrno>

namespace {

// The generator's whole state.
struct RandomState {
    uint32_t seed = 1;
};

RandomState& R() {
    static RandomState state;
    return state;
}

SecureRandomSource gSecureSource = nullptr;

} // namespace

int16_t TbxRandom() {
    RandomState& r = R();
    // The product needs 64 bits before the remainder. From seed 1 the seeds run 16807, 282475249,
    // whose low word answers 15089.
    r.seed = uint32_t((uint64_t(r.seed) * 16807u) % 0x7FFFFFFFu);
    uint16_t low = uint16_t(r.seed & 0xFFFF);
    return low == 0x8000 ? int16_t(0) : int16_t(low);
}

void TbxSetRandomSeed(int32_t seed) {
    R().seed = uint32_t(seed) & 0x7FFFFFFFu;
}

int32_t TbxGetRandomSeed() {
    return int32_t(R().seed);
}

bool TbxSecureRandomBytes(void* buffer, size_t length) {
    if (gSecureSource) return gSecureSource(buffer, length);
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = getrandom(bytes + done, length - done, 0);
        // A signal may interrupt the wait; nothing was written, so ask again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

void TbxSetSecureRandomSource(SecureRandomSource source) { gSecureSource = source; }
