/*
 * Turns the toolbox's ways of naming a colour (classic constants, palette indexes, system colours,
 * the colour dialog) into RGBColor values with 16-bit components. The calls that set a port colour
 * log themselves under their own name, then go through SetQuietly, so the RGB call beneath adds no
 * second line. Palettes are handles holding a count and entries, and reading one checks both the
 * count and the handle's size.
 */
#include "platform/toolbox/Colors.h"

#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/SystemInfo.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

struct ClassicColor {
    int32_t constant;
    RGBColor color;
};

// The toolbox's eight colours, each byte in both halves of its component.
constexpr ClassicColor kClassicColors[] = {
    {kBlackColor, {0, 0, 0}},
    {kWhiteColor, {65535, 65535, 65535}},
    {kRedColor, {221 * 257, 8 * 257, 6 * 257}},
    {kGreenColor, {0, 128 * 257, 17 * 257}},
    {kBlueColor, {0, 0, 212 * 257}},
    {kCyanColor, {2 * 257, 171 * 257, 234 * 257}},
    {kMagentaColor, {242 * 257, 8 * 257, 132 * 257}},
    {kYellowColor, {252 * 257, 243 * 257, 5 * 257}},
};

void RecordCall(const char* call, long value) {
    if (!IsDrawingRecording()) return;
    char line[48];
    std::snprintf(line, sizeof line, "%s %ld", call, value);
    RecordDrawing(line);
}

// Sets a port colour without the RGB call's own log line.
void SetQuietly(bool fore, const RGBColor& color) {
    // The earlier state is kept and put back, so recording is not switched on for a caller that
    // had it off.
    bool was = IsDrawingRecording();
    SetDrawingRecording(false);
    if (fore)
        TbxRGBForeColor(&color);
    else
        TbxRGBBackColor(&color);
    SetDrawingRecording(was);
}

} // namespace

// An unknown constant gives black and false. TbxForeColor takes that black as it is, while
// TbxBackColor uses the false to choose white instead.
bool ClassicColorRGB(int32_t constant, RGBColor* color) {
    for (const ClassicColor& c : kClassicColors)
        if (c.constant == constant) {
            *color = c.color;
            return true;
        }
    *color = RGBColor{0, 0, 0};
    return false;
}

void TbxForeColor(int32_t constant) {
    RecordCall("ForeColor", constant);
    RGBColor color;
    ClassicColorRGB(constant, &color);
    SetQuietly(true, color);
}

void TbxBackColor(int32_t constant) {
    RecordCall("BackColor", constant);
    RGBColor color;
    if (!ClassicColorRGB(constant, &color)) color = RGBColor{65535, 65535, 65535};
    SetQuietly(false, color);
}

// Indexes 0 to 214 form a colour cube, 215 to 254 four ramps of ten (red, green, blue, grey), and
// anything else is black.
RGBColor SystemPaletteColor(int32_t index) {
    static constexpr uint8_t kCube[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
    static constexpr uint8_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    // Multiplying by 257 repeats the byte in both halves: 0xCC becomes 0xCCCC, and 0xFF reaches
    // the full 0xFFFF.
    auto wide = [](uint8_t b) { return uint16_t(b * 257); };
    if (index < 0 || index > 254) return RGBColor{0, 0, 0};
    // The index is read as three base-6 digits, red first and blue changing fastest: 43 is 1, 1,
    // 1, so 0xCC in each component. The digits 5, 5, 5 would be 215, where the ramps begin, so
    // black comes from the range check instead.
    if (index < 215) return RGBColor{wide(kCube[index / 36]), wide(kCube[index / 6 % 6]), wide(kCube[index % 6])};
    // For 237, 22 / 10 picks ramp 2 and 22 % 10 picks level 2, which is blue at 0xBB.
    int32_t ramp = (index - 215) / 10;
    uint16_t level = wide(kRamp[(index - 215) % 10]);
    switch (ramp) {
    case 0: return RGBColor{level, 0, 0};
    case 1: return RGBColor{0, level, 0};
    case 2: return RGBColor{0, 0, level};
    default: return RGBColor{level, level, level};
    }
}

Handle NewPaletteFromData(const uint8_t* data, int32_t size) {
    int32_t count = 0;
    if (data && size >= kPaletteHeaderSize) {
        int16_t stored;
        std::memcpy(&stored, data, 2);
        // Entries the data does not hold are left out.
        count = stored < 0 ? 0 : std::min<int32_t>(stored, (size - kPaletteHeaderSize) / kPaletteEntrySize);
    }
    Handle palette = TbxNewHandleClear(kPaletteHeaderSize + count * kPaletteEntrySize);
    if (!palette) return 0;
    Ptr out = TbxDeref(palette);
    if (count) std::memcpy(out, data, size_t(kPaletteHeaderSize + count * kPaletteEntrySize));
    // The copied header may claim more entries than were kept, so the count is rewritten to match
    // what the handle holds.
    int16_t stored = int16_t(count);
    std::memcpy(out, &stored, 2);
    return palette;
}

Handle TbxGetNewPalette(int16_t id) {
    TbxRecordLibraryCall("GetNewPalette " + std::to_string(id));
    Handle resource = TbxGetResource(MakeFourCharCode("pltt"), id);
    // A missing resource still gives a palette, one with no entries; 0 comes back only when the
    // handle cannot be allocated.
    if (!resource) return NewPaletteFromData(nullptr, 0);
    return NewPaletteFromData(reinterpret_cast<const uint8_t*>(TbxDeref(resource)), TbxGetHandleSize(resource));
}

void TbxGetEntryColor(Handle palette, int16_t index, RGBColor* color) {
    *color = RGBColor{0, 0, 0};
    if (!palette || index < 0) return;
    int32_t size = TbxGetHandleSize(palette);
    if (size < kPaletteHeaderSize) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(TbxDeref(palette));
    int16_t count;
    std::memcpy(&count, p, 2);
    // The entry must be within the stored count and lie wholly inside the handle; otherwise the
    // colour stays black.
    if (index >= count || kPaletteHeaderSize + (index + 1) * kPaletteEntrySize > size) return;
    std::memcpy(color, p + kPaletteHeaderSize + index * kPaletteEntrySize, sizeof *color);
}

void TbxPmForeColor(int16_t index) {
    RecordCall("PmForeColor", index);
    // The index goes straight to the fixed system colours; no palette handle takes part.
    SetQuietly(true, SystemPaletteColor(index));
}

void TbxPmBackColor(int16_t index) {
    RecordCall("PmBackColor", index);
    SetQuietly(false, SystemPaletteColor(index));
}

void TbxGetSysColorRGB(int16_t index, RGBColor* color) {
    // The value holds red in its lowest byte, then green, then blue, and each byte is doubled to
    // 16 bits.
    uint32_t bgr = win32::GetSysColor(index);
    auto widen = [](uint32_t byte) { return uint16_t(byte << 8 | byte); };
    *color = RGBColor{widen(bgr & 0xFF), widen(bgr >> 8 & 0xFF), widen(bgr >> 16 & 0xFF)};
}

// The position is ignored, and the prompt appears only in the recorded line, not in the dialog.
bool TbxGetColor(Point, const uint8_t* prompt, const RGBColor* start, RGBColor* chosen) {
    if (IsDrawingRecording()) {
        std::string line = "GetColor ";
        if (prompt) line.append(reinterpret_cast<const char*>(prompt + 1), prompt[0]);
        RecordDrawing(line);
    }
    win32::CHOOSECOLORA record{};
    record.lStructSize = win32::kChooseColorRecordSize;
    record.Flags = win32::CC_RGBINIT;
    // The dialog takes 8 bits a component, so only the high bytes go in: 0x12FF starts as 0x12 and
    // would come back as 0x1212. Without a start colour the zeroed record means black.
    if (start) record.rgbResult = win32::COLORREF(start->red >> 8) | win32::COLORREF(start->green >> 8) << 8 |
                                  win32::COLORREF(start->blue >> 8) << 16;
    // When no colour is chosen, *chosen is left as it was.
    if (!win32::ChooseColorA(&record)) return false;
    if (chosen) {
        *chosen = RGBColor{uint16_t((record.rgbResult & 0xFF) * 257), uint16_t((record.rgbResult >> 8 & 0xFF) * 257),
                           uint16_t((record.rgbResult >> 16 & 0xFF) * 257)};
    }
    return true;
}
