// The token-list fuzz target: the input's first byte chooses whether the
// rest is taken as it is or turned to the file byte order first (a valid
// list then converts back); the rest is a plug-in token list or bare
// tokenised code. Needs the engine's byte-swap descriptions and vocabulary.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 when 162 accepted the list, 0 when it refused it.
int PluginTokenListFuzzInput(const uint8_t* data, size_t size);

// The file byte order of a host-order list (a plug-in token list or bare
// code): the header longs and the code header turned, the tokens up to the
// header's count turned by the current layout's walk. False when the list is
// not well formed (cut short, or a token the walk does not know).
bool TokenListToFileOrder(uint8_t* bytes, size_t size);
