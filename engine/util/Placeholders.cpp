#include "engine/util/Placeholders.h"

#include "platform/toolbox/Presentation.h"

// Placeholder until the standard colours exist: black on white.
void ResetPortColors() {
    const RGBColor black{0, 0, 0}, white{65535, 65535, 65535};
    TbxRGBForeColor(&black);
    TbxRGBBackColor(&white);
}

// Placeholder until style sheets are cached: there is none to drop.
void ForgetStyleSheets() {}

// Placeholder until the colour helpers exist: standard colours keep their
// code, white and black behind are swapped against the foreground.
void ResolveColorCodes(int16_t foreground, int16_t background, int32_t* foregroundValue, int32_t* backgroundValue) {
    *foregroundValue = foreground == 1000 ? -1 : foreground;
    *backgroundValue = background == 1001 ? -2 : background == 0 ? 1 : background == 1 ? 0 : background;
}
