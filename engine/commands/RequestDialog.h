// The request dialog: one line of text asked of the user in a modal engine
// dialog, for the request command and the plug-ins.
#pragma once

#include <cstdint>

// The longest answer (and message) the request dialog takes.
constexpr uint8_t kRequestAnswerLimit = 80;

// Shows the message (at most 80 characters) with the answer (a buffer of at
// least 81 bytes, length-prefixed) proposed; the typed answer comes back in
// it, cut to 80 characters. Empty titles keep the dialog's own buttons.
// True when the user accepted.
bool RunRequestDialog(const uint8_t* message, uint8_t* answer, const uint8_t* acceptTitle,
                      const uint8_t* cancelTitle);

// Cuts a length-prefixed text to at most limit characters, never keeping
// the first byte of a double-byte character without its second.
void CutToWholeCharacters(uint8_t* text, uint8_t limit);
