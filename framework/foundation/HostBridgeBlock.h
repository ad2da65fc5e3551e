// What the host bridge's requests share: a zeroed request block and the
// length-prefixed texts that travel in it. Internal to the bridge and the
// classes that send requests through it.
#pragma once

#include "framework/foundation/PluginInterface.h"
#include "framework/foundation/StringObject.h"

#include <cstring>

// A request block with every byte zero.
inline EngineCallbackBlock NewRequestBlock() {
    EngineCallbackBlock block;
    std::memset(&block, 0, sizeof block);
    return block;
}

// Writes the string as a length-prefixed text of at most max characters
// (an empty text without a string).
inline void PutRequestText(uint8_t* destination, StringObject* string, int32_t max,
                           int32_t kind = kMacKind) {
    destination[0] = 0;
    if (string) destination[0] = uint8_t(string->CopyCharacters(destination + 1, max, kind));
}

// Sets the string from a length-prefixed text of at most max characters (a
// longer length byte is cut to max).
inline void GetRequestText(StringObject* string, const uint8_t* source, int32_t max,
                           int32_t kind = kMacKind) {
    int32_t n = source[0] < max ? source[0] : max;
    string->SetState(0, -1);
    string->SetFromChars(source + 1, 0, n, kind);
}

// The largest length a text area holds: "10" 255 characters, the alpha
// value "310" 80 characters (81 fit in the area).
constexpr int32_t kRequestTextMax = 255;
constexpr int32_t kAlphaValueMax = 80;
constexpr int32_t kAlphaValueReadMax = 81;
