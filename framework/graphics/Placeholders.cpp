#include "framework/graphics/Placeholders.h"

// Placeholder until the graphics layer converts colours: each byte times 257.
void ColorToRGB(uint32_t color, RGBColor* rgb) {
    rgb->red = uint16_t((color & 0xFF) * 257);
    rgb->green = uint16_t(((color >> 8) & 0xFF) * 257);
    rgb->blue = uint16_t(((color >> 16) & 0xFF) * 257);
}

// Placeholder until the graphics layer builds pictures from images: no picture (0).
intptr_t BuildPictFromImageCallback(intptr_t, void*) { return 0; }
