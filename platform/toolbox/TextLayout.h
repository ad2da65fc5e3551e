// The toolbox library's text layout services. The library may take over the
// layout of a boxed text; this one never does, so callers always lay the
// text out themselves.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Offered a one-line box: false (declined). When it accepts it gives the
// bytes to draw and their width.
bool TbxFitTextLine(const Rect* box, const void* text, int32_t length, int16_t justification, int32_t* count,
                    int16_t* width);
// Offered a wrapped box and a table of line starts: false (declined). When
// it accepts it gives the line count and fills the table with each line's
// 32-bit start offset.
bool TbxBreakTextLines(const Rect* box, const void* text, int32_t length, int16_t justification,
                       Handle lineStarts, int32_t* lineCount);
// Whether a line may break at offset (after a space or a tab before it).
bool TbxIsBreakChar(const void* text, int32_t length, int32_t offset);
// The byte type at offset in the system script (0 single byte, -1 first byte
// of a two-byte character, 1 its second byte): TbxCharacterByteType.
int16_t TbxCharByte(const void* text, int16_t offset);
// Frees a slot of the library's layout cache: nothing is cached here.
void TbxResetSlot(int16_t slot);
// Tests: a layout that answers the two offers in the library's place (a
// null procedure declines); null puts the declining library back.
struct TbxTextLayout {
    bool (*fitLine)(const Rect* box, const void* text, int32_t length, int16_t justification, int32_t* count,
                    int16_t* width);
    bool (*breakLines)(const Rect* box, const void* text, int32_t length, int16_t justification, Handle lineStarts,
                       int32_t* lineCount);
};
void TbxSetTextLayout(const TbxTextLayout* layout);
