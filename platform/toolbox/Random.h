// The toolbox random generator.
//
// A multiplicative congruential generator (multiplier 16807, modulus
// 2^31 - 1) over one 32-bit seed; each draw answers the low 16 bits of the new
// seed as a signed number, with -32768 answered as 0. The same seed always
// gives the same sequence, which is what makes TbxUniqueID reproducible.
#pragma once

#include <cstddef>
#include <cstdint>

// The next number, from -32767 to 32767.
int16_t TbxRandom();
// Seeds the generator (the start-up seed is 1). A seed of 0 keeps answering 0.
void TbxSetRandomSeed(int32_t seed);
int32_t TbxGetRandomSeed();

// The system's secure random source (the kernel's getrandom), for values
// that must not be guessed, unlike the generator above. Fills all `length`
// bytes and answers true, or answers false when the source failed. Tests may
// set a replacement source (null: the kernel's again).
bool TbxSecureRandomBytes(void* buffer, size_t length);
using SecureRandomSource = bool (*)(void* buffer, size_t length);
void TbxSetSecureRandomSource(SecureRandomSource source);
