// The resource commands' fuzz target (ResourceCommandFuzz.cpp): an input
// whose first byte is even is a damaged resource file opened through
// OpenApplicationResourceFile; odd, it is the data of a 'STR#' list read by
// the string list, data, name and attribute commands. The target answers 1
// when the file opened or the list held a string.
#pragma once

#include <cstddef>
#include <cstdint>

void PrepareResourceCommandFuzz();
void EndResourceCommandFuzz();
int FuzzResourceCommands(const uint8_t* data, size_t size);
