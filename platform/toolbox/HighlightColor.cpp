/*
 * Writes one constant colour and leaves a null pointer alone.
 */
#include "platform/toolbox/HighlightColor.h"

void TbxQueryColorRGB(RGBColor* color) {
    if (!color) return;
    color->red = 0;
    color->green = 0;
    // The 8-bit 128 (0x80) widened by repeating its byte.
    color->blue = 0x8080;
}
