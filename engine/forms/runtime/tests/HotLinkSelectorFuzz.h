// The hot-link selector fuzz target (see HotLinkSelectorFuzz.cpp) and the
// world it runs in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

int HotLinkSelectorFuzzInput(const uint8_t* data, size_t size);
// The structure's location (its companion ".lks" file is written beside it,
// in the folder) and the plug-in that answers data requests; and their end.
void PrepareHotLinkFuzzWorld(const std::string& folder);
void ReleaseHotLinkFuzzWorld();
