// A port of its own for the drawing tests: a surface of the given size made
// current, the recorder on, everything put back afterwards.
#pragma once

#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A version-2 picture of 32-bit pixels (0xRRGGBB, rows of width) in the
// form the resource manager hands out: the size word and frame in host
// order, then one direct-bits opcode in file order.
Handle PictureOfPixels(const std::vector<uint32_t>& pixels, int16_t width, int16_t height);

class DrawingPort : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the port current with a surface of that size.
    void Open(int16_t width, int16_t height);
    // The recorded lines that start with the prefix (the prefix left out).
    std::vector<std::string> Recorded(const std::string& prefix) const;
    uint32_t Pixel(int32_t x, int32_t y) const;

    GrafPort port_{};
    GrafPtr saved_ = nullptr;
    bool open_ = false;
};
