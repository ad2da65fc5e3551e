// Helpers of the readers' fuzz targets and of the tests that drive them.
//
// A fuzz input handle holds a copy of the input bytes; in sanitizer builds the
// room the block has beyond them is poisoned, so that a reader going even one
// byte past the data is caught although handle blocks are rounded up.
//
// A FuzzSeed is a valid encoding made by a writer, with the offsets of its
// size and count fields (the fields worth setting to huge values).
// MutateSeed applies one to four deterministic mutations: bit flips, bytes
// set to 0x00/0xFF/0x7F/0x80, bytes inserted or removed, a run of bytes
// copied elsewhere, a size field set to an edge value in either byte order.
// RunFuzzCampaign feeds a target every truncation of every seed, `rounds`
// mutations of each, and `noise` random inputs, each in a heap block of its
// exact size; the counts say how many inputs the target accepted (answered
// non-zero) and refused.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

using FuzzBytes = std::vector<uint8_t>;

// handle is null when it cannot be allocated; poisoned counts the bytes
// poisoned after the data.
struct FuzzInput {
    Handle handle;
    size_t size;
    size_t poisoned;
};
FuzzInput NewFuzzInput(const uint8_t* data, size_t size);
void DisposeFuzzInput(FuzzInput* input);

// Ends the program with the message when the condition fails: the way a fuzz
// target reports a fault to the fuzzing engine.
void FuzzCheck(bool condition, const char* message);

struct FuzzSeed {
    FuzzBytes bytes;
    std::vector<size_t> sizeFields;
};

FuzzBytes MutateSeed(const FuzzSeed& seed, std::mt19937& rng);

using FuzzTarget = int (*)(const uint8_t* data, size_t size);

struct FuzzCounts {
    int accepted = 0;
    int refused = 0;
};

FuzzCounts RunFuzzCampaign(FuzzTarget target, const std::vector<FuzzSeed>& seeds, int rounds,
                           int noise, uint32_t randomSeed);
