// Random Add and Subtract sequences over a cell range list, checked against
// a plain set of cells after every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Five bytes a step: the operation (low bit: 0 add, 1 subtract) and four
// bounds, each chosen from values near 1 and near the open end. Returns an
// empty text when the list stayed disjoint and covered exactly the model's
// cells throughout, else what went wrong.
std::string RunCellRangeSequence(const uint8_t* data, size_t size);
