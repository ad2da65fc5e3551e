// The readers of the style-sheet lists ('Styl' 128 and the 'Stl#' tables),
// the picture index ('PIC#') and palettes ('pltt') as fuzz targets. Each
// reads every entry the data holds and checks that what it answers is the
// data's own bytes, and that entries the data does not hold read as none;
// each answers 1 when the data held an entry, 0 when it held none.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzStyleSheetList(const uint8_t* data, size_t size);
int FuzzPictureIndex(const uint8_t* data, size_t size);
int FuzzPalette(const uint8_t* data, size_t size);
