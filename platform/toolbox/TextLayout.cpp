/*
 * Hands box layout offers to a replaceable set of procedures and declines them when none is set,
 * and answers simple questions about single positions in a text.
 */
#include "platform/toolbox/TextLayout.h"

#include "platform/toolbox/International.h"

namespace {
// Borrowed, not copied: the layout has to stay alive until another or null is set.
const TbxTextLayout* gLayout = nullptr;
} // namespace

void TbxSetTextLayout(const TbxTextLayout* layout) { gLayout = layout; }

bool TbxFitTextLine(const Rect* box, const void* text, int32_t length, int16_t justification, int32_t* count,
                    int16_t* width) {
    return gLayout && gLayout->fitLine && gLayout->fitLine(box, text, length, justification, count, width);
}

bool TbxBreakTextLines(const Rect* box, const void* text, int32_t length, int16_t justification, Handle lineStarts,
                       int32_t* lineCount) {
    return gLayout && gLayout->breakLines &&
           gLayout->breakLines(box, text, length, justification, lineStarts, lineCount);
}

bool TbxIsBreakChar(const void* text, int32_t length, int32_t offset) {
    // The byte looked at is the one before offset, so 0 has none and length itself is allowed: in
    // "a b" offset 2 is a break.
    if (offset <= 0 || offset > length) return false;
    uint8_t before = static_cast<const uint8_t*>(text)[offset - 1];
    return before == ' ' || before == '\t';
}

int16_t TbxCharByte(const void* text, int16_t offset) { return TbxCharacterByteType(text, offset, 0); }

void TbxResetSlot(int16_t) {}
