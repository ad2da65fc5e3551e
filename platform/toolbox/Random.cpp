#include "platform/toolbox/Random.h"

namespace {

// The generator's whole state.
struct RandomState {
    uint32_t seed = 1;
};

RandomState& R() {
    static RandomState state;
    return state;
}

} // namespace

int16_t TbxRandom() {
    RandomState& r = R();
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
