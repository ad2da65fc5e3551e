// The toolbox byte-order calls: reverse the bytes of 16-bit and 32-bit values.
// The array forms work in place on unaligned data and do nothing for a count
// of 0 or less.
#pragma once

#include <cstdint>

uint16_t TbxSwapWord(uint16_t value);
uint32_t TbxSwapLong(uint32_t value);
// count is the number of values, not of bytes.
void TbxSwapWordArray(void* data, int32_t count);
void TbxSwapLongArray(void* data, int32_t count);
