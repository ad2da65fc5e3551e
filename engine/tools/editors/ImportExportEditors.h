// The import and export editors: their entry points, the font of their
// lists (the chart component borrows it), the texts of delimiters in their three display
// forms, the widths of fixed-width column panes and the fitting of texts and
// document paths into their objects.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <functional>
#include <string>

// The import (export) editor over the document of the path (a
// length-prefixed text; empty: the import asks for one, the export asks
// when it writes), with settings read from the handle when it holds any
// (null: none) and the dialog shown when asked. After an import the handle
// holds the settings used; after an export it is rewritten only when the
// dialog was accepted. Both answer true; the run's result is in OK.
bool RunImportEditor(const uint8_t* path, Handle* settings, bool showDialog);
bool RunExportEditor(const uint8_t* path, Handle* settings, bool showDialog);

// The list font of the editors: the engine's style table 'Stl#' 430 (its
// system-look block when the engine draws in that look), else "courier" 12
// plain. name receives a length-prefixed text of up to 63 characters.
void GetImportExportListFont(uint8_t* name, int16_t* size, int16_t* style);
// The same font as a toolbox font number.
void ApplyImportExportListFont(int16_t* font, int16_t* size, int16_t* face);

// Delimiter and pad entries: up to three bytes before a zero in four. Form
// 1 shows the characters, 2 their decimal codes and 3 two upper-case
// hexadecimal digits each, joined by the engine's separator (marker string
// 19); other forms show nothing.
void DelimiterText(const uint8_t* entry, uint8_t form, uint8_t* text);
// Reads a typed text in the form back into the entry: each piece between
// separators gives the next byte (form 1 its first character, 2 its decimal
// value, 3 its hexadecimal value, where a character other than "0"-"9" and
// "A"-"F" counts as a zero digit). At most three bytes are kept, so the
// fourth stays the entry's terminating zero.
void ParseDelimiterText(const uint8_t* text, uint8_t form, uint8_t* entry);

// Inserting a fixed-width column into one of w characters: above 10 the old
// keeps 10, the new takes the rest; from 3 to 10 the new takes half (rounded
// down); below 3 nothing is inserted (false).
bool SplitFixedWidthColumn(int32_t width, int32_t* kept, int32_t* created);
// A fixed-width pane's width in pixels for its characters, and the width of
// its width field.
int16_t FixedWidthPanePixels(double characterWidth, int32_t characters);
int16_t FixedWidthFieldPixels(int32_t characters);

// Cuts a length-prefixed text wider than the width (in the current port's
// text settings) and ends it with "..."; a text that fits is unchanged.
void FitTextToWidth(uint8_t* text, int16_t width);
// The same, measured by the function (the drawing port's text settings).
void FitTextToWidthBy(uint8_t* text, int32_t width, const std::function<double(const std::string&)>& measure);
// Shortens a document path to the width: folder names after the first
// separator give way to ".." one after another, then FitTextToWidth cuts
// what is still too wide.
void ShortenDocumentPath(uint8_t* path, int16_t width);
