// Plain byte helpers that sit beside the handle manager.
#pragma once

#include <cstdint>

// Copies count bytes from source to destination; correct when the two ranges
// overlap in either direction. Source first.
void MoveBytes(const void* source, void* destination, int32_t count);
// Sets count bytes to the low byte of value: single bytes up to the first
// 4-byte boundary, then whole words, then the remaining bytes.
void FillBytes(void* address, int32_t count, int32_t value);
// True when the n bytes at a and at b are equal.
bool EqualBytes(const void* a, const void* b, int32_t n);
