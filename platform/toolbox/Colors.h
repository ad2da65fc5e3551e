// The toolbox's classic colours and palettes.
//
// Classic colours: a port's colour can be set by one of eight constants
// (kBlackColor 33 ... kYellowColor 69), which draw with the toolbox's own
// eight RGB values. A constant the toolbox does not know is recorded as it
// is and draws black in front, white behind.
//
// A palette is a handle in the layout of a 'pltt' resource read in host
// order: a 16-byte header whose first 16-bit word is the entry count, then
// that many 16-byte entries, each beginning with its RGB colour.
//
// The system palette is the classic 256-colour one: entries 0-214 the
// 6 x 6 x 6 cube from white down (red slowest, levels FF CC 99 66 33 00, its
// black left out), then ramps of ten red, green, blue and grey levels (EE DD
// BB AA 88 77 55 44 22 11) and black last (255). The engine's 'pltt' 1010 and
// 2000 hold the same colours (tools/palette makes them).
#pragma once

#include "platform/toolbox/Presentation.h"

enum : int32_t {
    kBlackColor = 33,
    kWhiteColor = 30,
    kRedColor = 205,
    kGreenColor = 341,
    kBlueColor = 409,
    kCyanColor = 273,
    kMagentaColor = 137,
    kYellowColor = 69,
};

constexpr int32_t kPaletteHeaderSize = 16;
constexpr int32_t kPaletteEntrySize = 16;

// The RGB colour of a classic constant; false (and black) for one the
// toolbox does not know.
bool ClassicColorRGB(int32_t constant, RGBColor* color);
// Sets the current port's fore or back colour from a classic constant;
// recorded as "ForeColor 205" / "BackColor 30". An unknown constant draws
// black in front and white behind.
void TbxForeColor(int32_t constant);
void TbxBackColor(int32_t constant);

// A new palette holding the entries of the 'pltt' resource of the id; a
// palette of no entries when there is no such resource; 0 when no memory is
// left. Recorded as "GetNewPalette <id>".
Handle TbxGetNewPalette(int16_t id);
// A new palette of the entries that data in the 'pltt' layout (host order)
// holds: its count cut to the whole entries present, none when the count is
// negative or the header is cut short; 0 when no memory is left.
Handle NewPaletteFromData(const uint8_t* data, int32_t size);
// The colour of entry index (0-based) of a palette; black for an index
// outside its entries or a damaged palette.
void TbxGetEntryColor(Handle palette, int16_t index, RGBColor* color);
// Sets the current port's fore or back colour to entry index of the system
// palette (an index outside 0-255 takes black); recorded as "PmForeColor 3".
void TbxPmForeColor(int16_t index);
void TbxPmBackColor(int16_t index);
// Entry index of the system palette (0-255; others black).
RGBColor SystemPaletteColor(int32_t index);

// The system colour of the index (the win32 layer's GetSysColor indexes,
// 8 the window text) as an RGB colour, each 8-bit component widened to 16
// bits (0xAB becomes 0xABAB); an unknown index gives black.
void TbxGetSysColorRGB(int16_t index, RGBColor* color);

// The colour picker at a global point (-1, -1: centred on the main screen)
// with a prompt, starting from a colour: the common colour dialog
// (ChooseColorA), which asks the dialog responder; true with the chosen
// colour (each 8-bit component widened to 16 bits), false when cancelled or
// when there is no responder. Recorded as "GetColor <prompt>".
bool TbxGetColor(Point where, const uint8_t* prompt, const RGBColor* start, RGBColor* chosen);
