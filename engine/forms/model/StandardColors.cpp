// The engine's seven standard colours (what buttons, check boxes, lists and
// tab strips are painted with) and the port helpers their painters use.
#include "engine/forms/model/FormDrawing.h"

#include "framework/graphics/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/win32/SystemInfo.h"

namespace {

constexpr uint32_t kDefaultStandardColors[kStandardColorCount] = {
    0x000000, // frame
    0x888888, // button shadow
    0xDDDDDD, // button face
    0xFFFFFF, // bevel light
    0x000000, // button text
    0x888888, // grey text
    0xFFFFFF, // button highlight
};
// The system colour each role takes when the engine follows the system.
constexpr int kSystemColorOfRole[kStandardColorCount] = {6, 16, 15, 14, 18, 17, 20};


// Runs `read` with the port current, then puts the current port back.
template <typename Read>
int16_t ReadInPort(GrafPtr port, Read read) {
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    if (port) TbxSetPort(port);
    PortTextTarget target;
    int16_t value = TbxPortTextTarget(target) ? read(target) : 0;
    TbxSetPort(saved);
    return value;
}

} // namespace

StandardColorTable gStandardColors;

uint32_t GetStandardColor(int16_t index) {
    return index >= 0 && index < kStandardColorCount ? gStandardColors.colors[index] : 0;
}

void LoadStandardColorsFromSystem() {
    for (int i = 0; i < kStandardColorCount; ++i) gStandardColors.colors[i] = win32::GetSysColor(kSystemColorOfRole[i]);
}

void ResetStandardColors() {
    for (int i = 0; i < kStandardColorCount; ++i) gStandardColors.colors[i] = kDefaultStandardColors[i];
}

void SetForeColorPacked(uint32_t color) {
    RGBColor rgb;
    ColorToRGB(color, &rgb);
    TbxRGBForeColor(&rgb);
}

void SetBackColorPacked(uint32_t color) {
    RGBColor rgb;
    ColorToRGB(color, &rgb);
    TbxRGBBackColor(&rgb);
}

int16_t GetPortTextMode(GrafPtr port) {
    return ReadInPort(port, [](const PortTextTarget& t) { return t.textMode ? *t.textMode : int16_t(kSrcOr); });
}

int16_t GetPortPenV(GrafPtr port) {
    return ReadInPort(port, [](const PortTextTarget& t) { return t.pen ? t.pen->v : int16_t(0); });
}

int16_t CountTextLines(const uint8_t* text) {
    if (!text) return 0;
    int16_t lines = 0;
    for (int i = 1; i <= text[0]; ++i)
        if (text[i] == '\r') ++lines;
    return lines;
}
