// The standard resource conversions as readers of outside bytes: random,
// cut and count-heavy data of every standard type converted to host order
// and back stays within its bytes (the sanitizers see any step outside)
// and comes back byte for byte; a type that is not standard is untouched.
#include "platform/toolbox/ResourceByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

TEST(ResourceByteOrderFuzz, EveryStandardTypeConvertsInsideItsBytesAndBack) {
    const ResType types[] = {MakeFourCharCode("STR#"), MakeFourCharCode("PAT#"), MakeFourCharCode("PICT"),
                             MakeFourCharCode("pltt"), MakeFourCharCode("cicn"), MakeFourCharCode("clut"),
                             MakeFourCharCode("acur"), MakeFourCharCode("snd "), MakeFourCharCode("MENU"),
                             MakeFourCharCode("MBAR"), MakeFourCharCode("styl")};
    std::mt19937 random(31);
    for (const ResType type : types) {
        const uint32_t name = type;
        for (int trial = 0; trial < 400; ++trial) {
            const int32_t size = int32_t(random() % 300);
            std::vector<uint8_t> original(static_cast<size_t>(size));
            for (uint8_t& b : original) b = uint8_t(random());
            // Counts at the limits: the first words say "many" or "all".
            if (size >= 2 && trial % 3 == 0) original[0] = original[1] = 0xFF;
            if (size >= 2 && trial % 3 == 1) original[0] = 0x7F;
            // Exactly the data's size, so a step past its end is seen.
            std::unique_ptr<uint8_t[]> data(new uint8_t[static_cast<size_t>(size) + (size == 0 ? 1 : 0)]);
            if (size) std::memcpy(data.get(), original.data(), size_t(size));
            ASSERT_TRUE(ConvertStandardResource(1, type, size, data.get())) << name;
            ASSERT_TRUE(ConvertStandardResource(0, type, size, data.get())) << name;
            if (size) {
                ASSERT_EQ(std::memcmp(data.get(), original.data(), size_t(size)), 0) << name << " size " << size;
            }
        }
    }
    uint8_t other[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t before[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(ConvertStandardResource(1, MakeFourCharCode("ABCD"), sizeof other, other));
    EXPECT_EQ(std::memcmp(other, before, sizeof other), 0);
}

} // namespace
