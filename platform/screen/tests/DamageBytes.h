// One to four random damages to a reader's input, as the fuzz campaigns
// make them: a flipped bit, a byte at a limit (0, 0xFF, 0x7F, 0x80), a byte
// taken out or put in. The first byte is left alone (it selects the case).
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

inline void DamageBytes(std::vector<uint8_t>& damaged, std::mt19937& random) {
    for (int k = 0, n = 1 + int(random() % 4); k < n; ++k) {
        size_t at = 1 + random() % (damaged.size() - 1);
        switch (random() % 4) {
        case 0:
            damaged[at] ^= uint8_t(1 << (random() % 8));
            break;
        case 1:
            damaged[at] = std::array<uint8_t, 4>{0, 0xFF, 0x7F, 0x80}[random() % 4];
            break;
        case 2:
            damaged.erase(damaged.begin() + long(at));
            break;
        default:
            damaged.insert(damaged.begin() + long(at), uint8_t(random()));
            break;
        }
        if (damaged.size() < 2) break;
    }
}
