// The globals of the engine utility layer, kept in one place so that tests can
// put them back to their start-up values.
//
// LastToolboxError: the result of the most recent wrapped memory or resource
//   call (low 16 bits of the toolbox result). Nobody clears it before a call.
// ReserveReleaseAllowed: 1 once the engine holds its memory reserve; the
//   memory-shortage callback releases the reserve only while it is 1. The
//   NoGrow wrappers hold it at 0 for the length of their toolbox call.
// DoubleByteMode: non-zero when the system text uses a double-byte script.
// InterprocessPrefix: the text shown in place of the interprocess mark (215)
//   at the start of a variable name; one character of value 1 until the
//   engine sets it at start-up.
// ScrapChangeCount: the clipboard change count remembered last.
// registry: the key-to-object table (a key of 0 is a free slot).
// indexCache: what GetIndexedString fetched last (see IndexedStrings.h).
// VariableRefMode: set only while compiled variable references are compared.
// NormalizedLength: the text length left by NormalizeTextForCompare and
//   UpperCaseStripText.
// CenturySetting, CenturyPivot: the default century C (0 automatic) and the
//   pivot P (0 to 99) by which two-digit years are placed; cleared at quit.
// TimeTextValid: 1 unless the last TextToTime read minutes or seconds above 59.
// ResourceWatchers: the list of resource watchers, made at the first
//   registration (null until then) and kept.
// SwapOverflowFlag: set when data turned out shorter than the layout it was
//   converted by; cleared when a conversion starts.
// StandardColors, EnginePalette: see Drawing below.
// byteSwap: the parsed byte-swap descriptions and their keyword list (null
//   until LoadByteSwapDescriptions or the first use of the keywords).
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Presentation.h"

constexpr int kObjectRegistryCapacity = 16;

struct ObjectRegistryEntry {
    uint32_t key;
    void* object;
};

struct IndexedStringCache {
    int16_t listId;
    Handle list;
    int16_t resFile;
    int16_t item;   // the number of the item returned last, minus 1
    int32_t offset; // byte offset of that item in the list's block
};

class HandleArray;
struct ByteSwapTable;

// --- Drawing: the standard colours and the engine palette ---
// The engine's standard RGB colours (InitStandardColors sets them at
// start-up): white; the shadow and face greys of three-dimensional parts;
// the light and highlight colours that recoloured pictures take; the text
// colour on white and on the face grey.
struct StandardColorSet {
    RGBColor White{65535, 65535, 65535};
    RGBColor ShadowGray{34952, 34952, 34952};
    RGBColor FaceGray{56797, 56797, 56797};
    RGBColor LightColor{65535, 65535, 65535};
    RGBColor HighlightColor{65535, 65535, 65535};
    RGBColor DefaultTextColor{0, 0, 0};
    RGBColor AlternateTextColor{0, 0, 0};
};

struct UtilState {
    int16_t LastToolboxError = 0;
    uint8_t ReserveReleaseAllowed = 0;
    int16_t DoubleByteMode = 0;
    uint8_t InterprocessPrefix[256] = {1, 1};
    int16_t ScrapChangeCount = 0;
    ObjectRegistryEntry registry[kObjectRegistryCapacity] = {};
    IndexedStringCache indexCache = {0, 0, 0, 0, 2};
    uint8_t VariableRefMode = 0;
    int32_t NormalizedLength = 0;
    int16_t CenturySetting = 0;
    int16_t CenturyPivot = 0;
    int16_t TimeTextValid = 1;
    HandleArray* ResourceWatchers = nullptr;
    uint8_t SwapOverflowFlag = 0;
    ByteSwapTable* byteSwap = nullptr;

    // --- Drawing ---
    StandardColorSet StandardColors;
    // 'pltt' 1010 (the colour codes 256-511), loaded on first use; it belongs
    // to the resource manager.
    Handle EnginePalette = 0;
    uint8_t enginePaletteLoaded = 0;
    // The current style-sheet table (the structure's 'Styl' 128 or a 'Stl#'
    // table) and the last id looked up in it with its entry index.
    Handle StyleSheetList = 0;
    int16_t styleCacheId = -1;
    int16_t styleCacheIndex = -1;
    // 'Stl#' tables by block of 3000 ids (slot id / 3000 + 11).
    Handle styleTableSlots[22] = {};
    // 'PIC#' 128 of the structure.
    Handle PictureIndex = 0;
};

// The one instance.
extern UtilState gUtil;
// Puts every field back to its start-up value (tests).
void ResetUtilState();
