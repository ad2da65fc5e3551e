// Compares a drawing with an image committed beside the tests, naming the
// first pixels that differ. With QZ_UPDATE_GOLDEN set in the environment the
// image is written instead, by the caller's `save` (a port or a surface).
#pragma once

#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

template <typename Save>
void ExpectGoldenImage(const std::string& folder, const std::string& name, const Surface& drawn,
                       Save save) {
    const std::string path = folder + "/" + name + ".png";
    if (std::getenv("QZ_UPDATE_GOLDEN")) {
        ASSERT_TRUE(save(path));
        return;
    }
    Surface golden;
    ASSERT_TRUE(LoadSurfacePng(path, golden)) << path;
    ASSERT_EQ(golden.width, drawn.width) << name;
    ASSERT_EQ(golden.height, drawn.height) << name;
    int differences = 0;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            if (golden.At(x, y) != drawn.At(x, y) && differences++ < 5)
                ADD_FAILURE() << name << " differs at " << x << "," << y;
    EXPECT_EQ(differences, 0) << name;
}
