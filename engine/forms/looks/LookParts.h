// The part routines behind the look procedures: drawing (message 3) and
// tracking (message 4) for looks 1 to 3 (by column 0 to 2) and for looks 4
// and 5 (column 3), and the helpers both sets share.
#pragma once

#include "engine/forms/looks/Looks.h"
#include "platform/toolbox/Presentation.h"

void DrawLookPartShared(LookMessage* message, int16_t column);
void TrackLookPartShared(LookMessage* message, int16_t column);
void DrawLook4Part(LookMessage* message);
void TrackLook4Part(LookMessage* message);

// Indicators and dials: parts 11 to 13.
void DrawLookIndicator(LookMessage* message, int16_t column);
void DrawLookPart13(LookMessage* message, int16_t column);
void DrawLook4Indicator(LookMessage* message);
void DrawLook4Part13(LookMessage* message);
// The settings of an indicator message: its settings record, else its
// title parsed.
void GetIndicatorSettings(const LookMessage* message, IndicatorSettings* settings);
// Kept for tests (LastIndicatorSettings).
void NoteIndicatorSettings(const IndicatorSettings& settings);

// --- Shared helpers ---
RGBColor LookGray(uint16_t level);
void SetLookFore(const RGBColor& color);
void SetLookBack(const RGBColor& color);
void SetLookForeEntry(int16_t entry);
void LookLine(int32_t h1, int32_t v1, int32_t h2, int32_t v2);
const Pattern* LookGrayPattern();
const Pattern* LookBlackPattern();
const Pattern* LookWhitePattern();
// Parts 3 and 10, shared with looks 4 and 5 (column 3).
void DrawLookPart3(LookMessage* message, int16_t column);
void DrawLookPart10(LookMessage* message, int16_t column);
// Look part 17's rectangle reduced to its longer side.
void CollapseRectToLine(LookMessage* message);
// The two choices of a look part 7 title: false when it holds no ";".
bool SplitPartTitle(const uint8_t* title, uint8_t* first, uint8_t* second);
// A button grid's columns and rows from its title (at least 1 each).
void ReadGridSize(const LookMessage* message, int16_t* columns, int16_t* rows);
// Cell n (from 1) of a grid; false for a cell outside it. Look 4's cells
// are one pixel narrower.
bool GridCellRect(const Rect& grid, int16_t columns, int16_t rows, int16_t cell, bool look4, Rect* out);
// The cell under the point, or `last` outside the grid.
int16_t GridCellAtPoint(const Rect& grid, int16_t columns, int16_t rows, Point where, bool look4, int16_t last);
// Tracking shared by the looks, with the look's painter: look part 15 (pressed
// or not) and look part 16 (one cell pressed or raised).
void TrackLookPart15(LookMessage* message, void (*draw)(const LookMessage* message, bool pressed));
void TrackLookPart16(LookMessage* message, bool look4,
                     void (*drawCell)(const Rect& grid, const Rect& cell, bool pressed));
// Look part 7: a click on either choice of a pair tracked as a radio button
// with `trackOne` (a title without ";" as a check box); the first choice
// sets `value` 1, the second 0.
void TrackLookAltTitleCheck(LookMessage* message, int16_t column, void (*trackOne)(LookMessage*, int16_t));
// Follows the mouse until the button is released, calling `show` whenever
// the inside state changes; whether the release was inside `area`.
bool TrackInside(const Rect& area, void (*show)(LookMessage* message, bool inside), LookMessage* message);
// The part's title drawn centred in the rectangle (text mode or).
void DrawCenteredTitle(const Rect& rect, const uint8_t* title);

// --- Look 4's colours ---
// Shade n of a colour: entries 0 and 1 for n = 0 and 1, else the colour's
// hue and saturation with the lightness of entry n's third component.
RGBColor ShadeLookColor(int16_t n, const RGBColor& color);
// The blues of look 4 by shade number.
RGBColor GetLookShade(int16_t n);
// The standard HSL model, each value in 0 to 65535.
void RGBToHSL(const RGBColor& color, uint16_t* hue, uint16_t* saturation, uint16_t* lightness);
RGBColor HSLToRGB(uint16_t hue, uint16_t saturation, uint16_t lightness);
