// The text layer of the web server: translation between the engine's
// characters and ISO-8859-1 with HTML and URL escaping, URL decoding, search
// and copy on texts held in handles, and appending to reply buffers.
//
// The translation reads the running process's settings (CharsetMode, the two
// web character tables and RawHighCharacters of its WebRequestState); with no
// process running the defaults apply (mode 0, escaped high characters).
// Mode 0 translates through the engine's 'ISO ' tables (id 0 to ISO-8859-1,
// id 1 back), loaded on first use and kept. Modes 1, 2 and 3 are double-byte
// sets whose lead bytes (WebLeadBytes) pass with their second byte.
//
// Every function that returns a handle returns a new one the caller owns,
// or null when memory ran out. Positions are 0-based.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct GrowableBuffer;

// Modes of TranslateToIso.
enum : int16_t { kIsoHtmlText = 1, kIsoUrlText = 2, kIsoPlain = 5 };
// Kinds of AppendToTextBuffer and AppendHandleTextToReply.
enum : int16_t {
    kAppendUnchanged = 0,
    kAppendHtml = 1,
    kAppendUrl = 2,
    kAppendHtmlHandle = 3,
    kAppendHtmlLines = 4,
    kAppendPlain = 5
};

Handle TranslateToIso(const uint8_t* bytes, int32_t length, int16_t mode);
// Whether TranslateToIso(bytes, length, kIsoHtmlText) would give the bytes
// as they are, under the running process's settings.
bool HtmlTextUnchanged(const uint8_t* bytes, int32_t length);
Handle TranslateFromIso(Handle text);
Handle UrlEscapeHandle(Handle text);
Handle TranslateHandleToIso(Handle text);
Handle HtmlEscapeHandle(Handle text);
Handle HtmlEscape(const uint8_t* bytes, int32_t length);
Handle PlainToIso(const uint8_t* bytes, int32_t length);
// PlainToIso's translation made where the bytes lie: a plain translation
// gives one byte for each (a double-byte pair passes as it is).
void PlainToIsoInPlace(uint8_t* bytes, int32_t length);

// "+" becomes a blank and "%" with two hexadecimal digits the byte they
// name; a "%" without two digits after it is copied as it stands.
Handle DecodeUrlText(Handle text);
Handle DecodeUrlTextBytes(const uint8_t* bytes, int32_t length);
// Decoded, then translated from ISO-8859-1.
Handle DecodeUrlTextToMac(Handle text);

// Two upper-case hexadecimal digits as a PString.
void HexEscapeByte(uint8_t byte, uint8_t* out);
// The byte two hexadecimal digits name; -1 when either is not a digit.
int16_t HexDigitValue(uint8_t high, uint8_t low);

// Appending to a reply buffer; each returns the buffer's status.
OSErr AppendToTextBuffer(GrowableBuffer* buffer, const uint8_t* text, int16_t kind);
OSErr AppendBytesToTextBuffer(GrowableBuffer* buffer, const uint8_t* bytes, int32_t length,
                              int16_t kind);
OSErr AppendCString(GrowableBuffer* buffer, const char* text);
// The text and CR LF (the CR LF alone for an empty text).
OSErr AppendLine(GrowableBuffer* buffer, const char* text);
OSErr AppendCharToTextBuffer(GrowableBuffer* buffer, uint8_t c);
// A text cut into lines at CR (an LF right after a CR is skipped); kind 0
// appends it unchanged, kinds 1 and 4 escape each line as HTML text, kind 4
// ends lines with CR LF and the others with "<BR>" and CR LF; the last line
// gets no line end. A text starting with byte 1 goes through the tag
// processor instead (any kind but 0).
OSErr AppendHandleTextToReply(GrowableBuffer* buffer, Handle text, int16_t kind);

// Search without regard to case; -1 when absent.
int32_t FindTextInHandle(const char* pattern, Handle text);
int32_t FindTextInBytes(const char* pattern, const uint8_t* bytes, int32_t length, int32_t start);
// Whether the n bytes are the text's first n characters, without regard to
// the case of ASCII letters (FindTextInBytes finding it at 0 in n bytes).
bool SameTextNoCase(const uint8_t* bytes, const char* text, int32_t n);
// From a start position; on double-byte sets the second byte of a
// character never matches.
int32_t FindCharInHandle(uint8_t c, Handle text, int32_t start);

// Bytes first to last inclusive, clamped to the text.
Handle CopyHandleRange(Handle text, int32_t first, int32_t last);
void CopyHandleRangeToPString(Handle text, int32_t first, int32_t last, uint8_t* out);
void CopyBytesToPString(const uint8_t* bytes, int32_t length, uint8_t* out);
// At most maximum (up to 255) characters.
void CopyHandleToPString(Handle text, uint8_t* out, int16_t maximum);
Handle PStringToHandle(const uint8_t* text);
Handle CStringToHandle(const char* text);
int32_t CStringLengthWeb(const char* text);

// The text from a position up to the next "/" (or the end), as a PString cut
// to 255; the position moves past that "/".
void NextUrlSegment(Handle url, int32_t* position, uint8_t* out);
// The text after a position (null when nothing is left).
Handle RestOfUrl(Handle url, int32_t position);

// "a.b.c.d" from an address in host order.
void FormatIPv4Address(uint32_t address, uint8_t* out);

// Opens a URL or document (a PString) with the desktop's "open" action;
// whether it was handed on.
bool OpenUrlInBrowser(const uint8_t* url);

// The 256-entry lead-byte table of double-byte sets (filled at server start).
uint8_t* WebLeadBytes();
// On a double-byte system, marks the lead bytes of the system script in the
// table; on a single-byte one it stays empty.
void FillWebLeadBytes();
// In compiled mode "0x" followed by exactly ten hexadecimal digits becomes
// the five bytes they name (a compiled variable's name); anything else is
// copied, cut to 31 characters.
void DecodeHexPString(const uint8_t* in, uint8_t* out);
// Forgets the loaded 'ISO ' tables and clears the lead bytes (tests).
void ResetWebText();
