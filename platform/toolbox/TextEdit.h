// The text edit record as the engine's helpers read it: the text length,
// the handle of the characters, the line count and the line starts (nLines + 1
// offsets, the last one the text length). The editing calls come later.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct TERec {
    int16_t teLength;
    Handle hText;
    int16_t nLines;
    int16_t lineStarts[1]; // nLines + 1 entries in the record's block
};
