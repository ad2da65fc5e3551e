// Plain memory-block primitives used throughout the engine (record buffers,
// the cache directory, record locks, arrays, variable records): tests for
// all-zero blocks and forward copies. They take raw pointers and counts and
// never allocate.
//
// The copies run lowest address first and do not handle overlap: when the
// destination lies one element above the source inside one block, the first
// element is repeated through the run. Code that shifts data up inside a
// block uses the toolbox's overlap-safe move instead.
#pragma once

#include <cstdint>

// True when the n bytes are all zero (n of 0 or less: true).
bool AreBytesZero(const void* block, int16_t n);
// True when the n 32-bit values are all zero (n of 0 or less: true).
bool AreLongsZero(const void* block, int16_t n);
// Copies n 16-bit words, lowest address first; n of 0 or less copies nothing.
void CopyWords(const void* source, void* destination, int32_t n);
// Copies n bytes, lowest address first; n of 0 or less copies nothing.
void CopyBytesForward(const void* source, void* destination, int32_t n);
