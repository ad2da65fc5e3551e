// Services of the application shell that the utility layer reads before the
// shell's start-up exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>

// A collation pair: map gives the character that stands for a byte in
// comparisons (case and marks folded), order the rank of a character.
struct CollationTables {
    uint8_t map[256];
    uint8_t order[256];
};

// The international tables start-up prepares. weights[1] is the class weight,
// weights[0] the full weight and weights[2] the voiced-mark index, each
// indexed by a single byte or a reduced double-byte code (below 1024); null
// unless the Japanese tables loaded.
struct InternationalTables {
    CollationTables defaultPair;
    CollationTables customPair;
    uint8_t hasCustomPair;
    uint8_t doubleByteCollation; // DoubleByteCollation
    uint8_t korean;
    const uint16_t* weights[3];
};
constexpr int kWeightTableSize = 1024;

InternationalTables& GetInternationalTables();
// Fills the default pair from the current resource chain: 'TRI#' 9 the map,
// 'TRI#' 7 the order, each built when missing (the custom pair and the
// double-byte flags are cleared).
void LoadInternationalTables();
// The wildcard of the toolbox and double-byte comparisons.
uint8_t& WildcardChar();
// Sets DoubleByteMode from the script manager variables; a one-byte
// 'Scrp' 128 resource overrides them.
void InitDoubleByteMode();
// The structure's custom settings record; the sort order is the 16-bit word
// at offset 54.
uint8_t* CustomSettings();
constexpr int kSortOrderOffset = 54;
// The path of the program's own file (its folder is where start-up looks
// for files beside the program); empty when it cannot be read.
std::string ProgramFileSpec();

// The engine's font settings: a record of 16-bit values. The default font
// is dialogFont when useDialogFont is set, else font; forceFont0 and
// forceFont0Also together force font 0. size is the settings' point size.
struct EngineFontSettingsRecord {
    int16_t font;
    int16_t size;
    int16_t useDialogFont;
    int16_t dialogFont;
    int16_t forceFont0;
    int16_t forceFont0Also;
};
EngineFontSettingsRecord* EngineFontSettings();
