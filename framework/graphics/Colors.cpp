/*
 * Answers colour and font questions by passing them to the current look. Colour has a fallback:
 * until a look exists, the fixed table serves. Fonts have none. Colour values travel as one packed
 * integer, which the helpers here take apart into bytes or toolbox channels.
 */
#include "framework/graphics/Colors.h"

#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/looks/Looks.h"

namespace {

constexpr uint8_t kFallback[17][3] = {
    {255, 255, 255}, {230, 230, 230}, {204, 204, 204}, {179, 179, 179}, {153, 153, 153},
    {128, 128, 128}, {104, 104, 104}, {77, 77, 77},    {52, 52, 52},    {26, 26, 26},
    {0, 0, 0},       {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
    {255, 15, 255},  {0, 255, 255},
};

} // namespace

// 257 stretches a byte over the full 16-bit range: 255 gives 65535, 128 gives 32896 (0x8080).
void ColorToRGB(uint32_t color, RGBColor* rgb) {
    rgb->red = uint16_t((color & 0xFF) * 257);
    rgb->green = uint16_t(((color >> 8) & 0xFF) * 257);
    rgb->blue = uint16_t(((color >> 16) & 0xFF) * 257);
}

int32_t GetStandardColorRGB(int32_t index) {
    if (Appearance* look = GetCurrentAppearance()) return look->GetColor(index);
    if (index < 0 || index > 16) return -1;
    const uint8_t* c = kFallback[index];
    return int32_t(c[0]) | int32_t(c[1]) << 8 | int32_t(c[2]) << 16;
}

void SplitColor(uint32_t color, uint8_t* red, uint8_t* green, uint8_t* blue) {
    *red = uint8_t(color);
    *green = uint8_t(color >> 8);
    *blue = uint8_t(color >> 16);
}

// The -1 of an unknown index has all its bits set, so it splits into 255, 255, 255: white.
void GetStandardColorComponents(int32_t index, uint8_t* red, uint8_t* green, uint8_t* blue) {
    SplitColor(uint32_t(GetStandardColorRGB(index)), red, green, blue);
}

bool GetAppearanceFont(void* deviceContext, int32_t role, StringObject* name, int16_t* size,
                       uint8_t* style, uint8_t* style2) {
    Appearance* look = GetCurrentAppearance();
    return look && look->GetFont(deviceContext, role, name, size, style, style2);
}
