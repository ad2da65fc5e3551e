#include "platform/toolbox/TextLayout.h"

#include "platform/toolbox/International.h"

bool TbxFitTextLine(const Rect*, const void*, int32_t, int16_t, int32_t*, int16_t*) { return false; }

bool TbxBreakTextLines(const Rect*, const void*, int32_t, int16_t, Handle, int32_t*) { return false; }

bool TbxIsBreakChar(const void* text, int32_t length, int32_t offset) {
    if (offset <= 0 || offset > length) return false;
    uint8_t before = static_cast<const uint8_t*>(text)[offset - 1];
    return before == ' ' || before == '\t';
}

int16_t TbxCharByte(const void* text, int16_t offset) { return TbxCharacterByteType(text, offset, 0); }

void TbxResetSlot(int16_t) {}
