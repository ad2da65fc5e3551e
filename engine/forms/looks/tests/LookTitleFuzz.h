// The fuzz target of the looks' titles and values: indicator, ruler, dial,
// pair and grid titles come from stored forms.
#pragma once

#include <cstddef>
#include <cstdint>

// Input: the part (byte 0 picks 7, 11, 12, 13 or 16), the look (byte 1),
// the flags (byte 2), the value (bytes 3 to 10, a double), then the title
// (at most 255 bytes). Draws the part (message 3) and tracks a click in it
// (message 4) in a port of its own, and checks that drawing stays within a
// bound of calls and inside the clip, that the value comes back within the
// scale, and that nothing stays allocated. Answers 1.
int FuzzLookTitle(const uint8_t* data, size_t size);
