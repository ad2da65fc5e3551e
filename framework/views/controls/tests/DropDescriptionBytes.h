// A drop-down description ('XDRP', host order) built from its fields, for
// the tests that make pop-up controls.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Builds the bytes of an 'XDRP' from a DropDescription: a 68-byte header, then one 66-byte record
// per item. A test changes the fields it cares about and passes the struct to DropBytes.
inline constexpr int16_t kAutoCount = -32768; // the number of items

struct DropDescription {
    int32_t commandId = 1;
    int32_t h = 20, v = 20, w = 120, ht = 22;
    const char* title = "";
    int16_t filterKind = 0;
    const char* kind = "TEXT";
    uint8_t rows = 0;
    uint8_t flags = 0;
    std::vector<std::string> items;
    // A value other than kAutoCount is written unchanged, so a test can claim more or fewer items
    // than really follow.
    int16_t count = kAutoCount;
};

// A host-order 'XDRP'.
inline std::vector<uint8_t> DropBytes(const DropDescription& s) {
    std::vector<uint8_t> data(68 + 66 * s.items.size(), 0);
    auto Put32 = [&](size_t at, int32_t value) { std::memcpy(data.data() + at, &value, 4); };
    auto Put16 = [&](size_t at, int16_t value) { std::memcpy(data.data() + at, &value, 2); };
    Put32(0, s.commandId);
    Put32(4, s.h);
    Put32(8, s.v);
    Put32(12, s.w);
    Put32(16, s.ht);
    // The title must end before offset 56, or the filter kind overwrites its tail.
    data[20] = uint8_t(std::strlen(s.title));
    std::memcpy(data.data() + 21, s.title, std::strlen(s.title));
    Put16(56, s.filterKind);
    uint32_t kind = (uint32_t(uint8_t(s.kind[0])) << 24) | (uint32_t(uint8_t(s.kind[1])) << 16) |
                    (uint32_t(uint8_t(s.kind[2])) << 8) | uint8_t(s.kind[3]);
    std::memcpy(data.data() + 58, &kind, 4);
    data[62] = s.rows;
    data[63] = s.flags;
    Put16(64, s.count == kAutoCount ? int16_t(s.items.size()) : s.count);
    // Item 1, for example, has its length byte at 134 and its text from 135; at most 65 characters
    // fit in a record.
    for (size_t i = 0; i < s.items.size(); ++i) {
        data[68 + 66 * i] = uint8_t(s.items[i].size());
        std::memcpy(data.data() + 69 + 66 * i, s.items[i].data(), s.items[i].size());
    }
    return data;
}
