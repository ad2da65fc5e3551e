// The international tables start-up prepares: the collation pairs the text
// comparisons use, the double-byte weights, and the command-name tables of
// the tokenizer and the formula editor. They are read from the engine's
// resource file; a missing sort or filter table is built and, unless the
// engine's resources hold 'BROM' 128, written back into that file under its
// name so the next start finds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <vector>

// A collation pair: map gives the character that stands for a byte in
// comparisons (case and marks folded), order the rank of a character.
struct CollationTables {
    uint8_t map[256];
    uint8_t order[256];
};

// weights[1] is the class weight, weights[0] the full weight and weights[2]
// the voiced-mark index, each indexed by a single byte or a reduced
// double-byte code (below 1024); null unless the Japanese tables loaded.
//
// The application's own collation ('TRIC' 0-2, 'TRI2' 3, 'TRI#' 20), read
// only for single-byte text:
// - 'TRIC' 0: the custom map (256 bytes), as 'TRI#' 9 is the default one;
// - 'TRIC' 1: the custom collating sequence, the 256 characters in sort
//   order; 'TRI#' 20 ("nouvel ordre") is its inversion into ranks, the
//   custom order, built from it when missing;
// - 'TRIC' 2: the custom map keeping marks (256 bytes), as 'TRI#' 6;
// - 'TRI2' 3: 16-bit words that travel with the tables (kept as stored).
// The custom pair exists when all four of 'TRIC' 0-2 and 'TRI#' 20 do.
//
// The command-name tables (16-bit words, stored most significant byte
// first, copies of the resources):
// - 'TR2#' 8 "Tab func": the command numbers in name order (size / 2 of them);
// - 'TR2#' 4 "Liste Cat": a count, then the categories' rows in name order;
// - 'TR2#' 10 "Tab oper" and, with double-byte text, 'TR2#' 11 "Tab Char
//   oper": the operator tables, kept when the resources hold them.
struct InternationalTables {
    CollationTables defaultPair;
    CollationTables customPair;
    uint8_t hasCustomPair;
    uint8_t doubleByteCollation; // DoubleByteCollation
    uint8_t korean;
    const uint16_t* weights[3];
    // 'TRI#' 6: each byte upper-cased with its marks kept.
    uint8_t accentMap[256];
    // 'TRIC' 2 and 'TRI2' 3 with the custom pair, else empty.
    std::vector<uint8_t> customAccentMap;
    std::vector<uint8_t> customWords;
    std::vector<uint8_t> functionsByName;
    std::vector<uint8_t> categoryOrder;
    std::vector<uint8_t> operatorTable;
    std::vector<uint8_t> operatorCharTable;
};
constexpr int kWeightTableSize = 1024;
// The resource type of the double-byte weight tables (code bytes 8B 58 96 BF).
constexpr ResType kDoubleByteWeightType = 0x8B5896BFu;

InternationalTables& GetInternationalTables();
// A copy of a resource's data from the current chain (the tables outlive
// the file it came from); empty when it is missing.
std::vector<uint8_t> ResourceDataCopy(ResType type, int16_t id);
// Loads the tables from the current resource file's chain (the engine's
// resource file at start-up), in place of what a previous load kept: 'TRI#' 9
// the default map, 'TRI#' 7 the default order and 'TRI#' 6 the map keeping
// marks, each built when missing; the custom pair in single-byte mode; the
// command-name tables, 'TR2#' 8 and 4 built when missing. A built table is
// added to the current resource file under its name and the file updated,
// unless HasResourceBrom128.
void LoadInternationalTables();

// The tables built when missing (the shipped ones are what these build):
// - 'TRI#' 7: the rank of each character (0 keeps 0) in the toolbox order;
// - 'TRI#' 9: each byte's base character (upper case, marks stripped);
// - 'TRI#' 6: each byte upper-cased with its marks kept;
// - 'TRI#' 20: the ranks of a collating sequence ('TRIC' 1);
// - 'TR2#' 4: a count, then the items of 'STR#' 4 in toolbox name order;
// - 'TR2#' 8: the numbers of SortedCommandList, stored order.
void BuildRankOrder(uint8_t* order);
void BuildCharacterMap(uint8_t* map);
void BuildAccentMap(uint8_t* map);
void InvertSequence(const uint8_t* sequence, uint8_t* order);
std::vector<uint8_t> BuildCategoryOrder();
std::vector<uint8_t> BuildFunctionsByName();

// Sets DoubleByteMode from the script manager variables (more than one
// script enabled, setting 14 clear, setting 18 set); a one-byte 'Scrp' 128
// overrides them (non-zero: on). With double-byte text it loads the three
// weight tables (all three must exist) and sets DoubleByteCollation when
// they loaded or the system script is Korean.
void InitDoubleByteMode();
