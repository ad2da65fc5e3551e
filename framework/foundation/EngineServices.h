// The engine routines the framework calls directly.
//
// The framework never includes engine headers. What it needs of the engine
// beyond the host bridge is a table of routines that the engine fills at
// start-up, before the framework starts. Until the engine does, every entry is
// null, and the framework's callers treat a missing routine as "no text"
// (dates and times) or "no formatting" (the text stays as it is). Tests may
// install entries of their own and put the table back with
// ResetEngineServices.
//
// Texts are length-prefixed Macintosh-set strings: a length byte followed by
// up to 255 characters, in buffers of 256 bytes.
#pragma once

#include <cstdint>

struct EngineServices {
    // Writes the text of a date (day, month, year) in a date display format;
    // format 0 is the default form.
    void (*DateToText)(const int16_t date[3], uint8_t* text, int32_t format);
    // Writes the text of a signed number of seconds in a time display format;
    // format 0 is the default form.
    void (*SecondsToTimeText)(int32_t seconds, uint8_t* text, int32_t format);
    // Rewrites text with the number it holds formatted by the display format.
    void (*FormatNumber)(uint8_t* text, const uint8_t* format);
    // Fills the placeholder characters of an alphanumeric display format from
    // the right with the characters of text, leaving the result in text.
    void (*FormatTextWithMask)(uint8_t* text, const uint8_t* format);
};

// The one table, filled by the engine at start-up.
EngineServices& GetEngineServices();
// Empties the table (tests).
void ResetEngineServices();

