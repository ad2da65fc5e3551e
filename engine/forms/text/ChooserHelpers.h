// Small helpers of the choosers of the editors: the name of a screen size,
// a bracketed name fitted into a width, the pop-up of the structure's forms
// and the check that a table is chosen.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The screen sizes with names: engine resource 'SCD#' 852, a 16-bit count
// then 68-byte entries, each a name (a 64-byte length-prefixed string), a
// width and a height (16-bit).
constexpr int16_t kScreenSizesId = 852;
constexpr int kScreenSizeEntrySize = 68;
constexpr int16_t kScreenSizeTolerance = 5;
// out := the name of the first screen size whose width and height are each
// within 5 of the given ones, else 'STR#' 852 item 29.
void FindScreenSizeName(int16_t width, int16_t height, uint8_t* out);

// out := the name between 'STR#' 104 items 2 and 3, fitted into the width
// in the current port: as it is when it fits; else the port's text face is
// condensed; when it is still too wide, the name is shortened and ended
// with three dots (within the brackets) until it fits.
void FitBracketedName(const uint8_t* name, int16_t width, uint8_t* out);

// Fills the dialog's text array of the name with the names of the table
// definition's form list and selects the form of the 'FOQZ' id (nothing
// selected when none has it).
struct DialogContext;
void FillFormsPopup(DialogContext* dialog, const char* arrayName, Handle definition, int16_t formId);

// True when the number names a table of the structure; otherwise shows
// 'STR#' 91 item 114 in the standard alert and gives false.
bool CheckTableChosen(int16_t table);
constexpr int16_t kErrorsList = 91;
constexpr int16_t kNoTableMessage = 114;
