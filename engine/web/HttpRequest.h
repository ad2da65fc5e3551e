// Reading an HTTP/1.0 request and answering questions about it: the method,
// the URL, header fields, the context part of a URL, the body's length and
// multipart boundary, and dates in HTTP form.
//
// Header fields are found by a text search in the header block (the request
// line and fields up to the blank line), without regard to case. Functions
// that return a handle return a new one the caller owns, or null when the
// answer is "none".
#pragma once

#include "platform/toolbox/Dates.h"
#include "platform/toolbox/MacTypes.h"

// Reads from the running process's connection into a fresh RequestBuffer:
// until the buffer holds the terminator (length -1; at most the
// MaxHeaderBytes setting), or, with no terminator, the header block's end
// (its blank line, the line ends CR LF or a bare LF), or exactly length
// bytes (at most MaxBodyBytes, refused before anything is read or
// allocated). Either way the whole read must come within
// ReadTimeoutSeconds: a peer that trickles its bytes is not waited for
// longer. The status of the last read (kNetTimedOut when the time ran
// out), also kept in TransferStatus.
constexpr int32_t kWebHeaderTooLarge = -30001;
constexpr int32_t kWebBodyTooLarge = -30002;
int32_t ReadConnectionData(const uint8_t* terminator, int32_t length);

// 1 GET, 2 POST, 3 HEAD (the method word in any case), 0 any other word.
int16_t GetRequestMethod(const uint8_t* bytes, int32_t length);
// The request line starts with a method token and a blank, but a method
// the server does not serve (501, where a malformed line is 400).
bool IsUnknownMethodRequest(const uint8_t* bytes, int32_t length);
// Just past the blank line that ends a header block (lines ending CR LF or
// a bare LF), searching from start; -1 when there is none yet.
int32_t FindHeaderBlockEnd(const uint8_t* bytes, int32_t length, int32_t start);
// Gives every bare LF of the buffer's header block its CR, the bytes after
// the block kept as they are; the block's new length, or -1 without a
// whole block (or memory).
struct GrowableBuffer;
int32_t MakeHeaderLineEndsCrLf(GrowableBuffer* buffer);

// The URL of the request line: the text between its first and second blank
// (empty without a second blank). A URL starting "/%23%23" has its context
// segment moved behind the path, before the query. With decode set it is
// URL-decoded and translated from ISO-8859-1.
Handle ExtractRequestUrl(const uint8_t* bytes, int32_t length, bool decode);
// The context segment of a URL starting "/%23%23" moved behind its path
// (a copy); other URLs are copied unchanged.
Handle MoveUrlContextToEnd(const uint8_t* url, int32_t length);

// The value of a field (name without the colon): after the blanks that
// follow the colon, up to the CR; none without a CR after it.
Handle GetHeaderField(Handle block, const uint8_t* name);
Handle GetHostField(Handle block);
Handle GetUserAgent(Handle block);
// The User-Agent names a browser of generation 4 or 5.
bool IsCurrentBrowser(Handle block);
// Content-Length as a strict decimal within 31 bits; -1 when the field is
// missing, has no CR after it, is 81 characters or longer, or is not such
// a number.
int32_t GetContentLength(Handle block);
// The Content-Length field as the request reader takes it, before anything
// of the body is read: 0 when it is missing or a decimal number (blanks
// around it) within the limit, 413 for such a number past the limit, 400
// for anything else (empty, a sign, any other character, 81 characters or
// more, a second Content-Length field with another value). So a length it
// lets through is the one GetContentLength gives.
int16_t CheckContentLength(Handle block, int32_t limit);
// Whether the path of a decoded URL (up to its "?") holds a control
// character: a decoded NUL would cut the path short where it is used as a
// C string, so such a request is refused.
bool UrlPathHasControlCharacter(Handle url);
// The text after the "=" of a multipart/form-data Content-Type, up to the
// CR; none when missing or 256 characters or longer.
Handle GetMultipartBoundary(Handle block);
// From "HTTP/" (not at the start of the block) to the end of its line.
Handle GetRequestHttpVersion(Handle block);
// If-Modified-Since read as an RFC 1123 date; false when absent or in
// another form.
bool GetIfModifiedSince(Handle block, DateTimeRec* date);

// The context part of a decoded URL ("##", the context number, optionally
// "." and the page, optionally "?" and a click point "h,v"): gives the
// context (-2 stays -2, another number becomes the process of that context
// or 0; 0 without a context part), the page (0 when none) and the click
// point (-1, -1 when none), and cuts the URL before the "/" in front of "##".
void ReadContextFromUrl(Handle url, int32_t* context, int32_t* page, int32_t* clickH, int32_t* clickV);
// The process number of the live web context process whose own context
// number is n; 0 for 0 and when none; -2 stays -2.
int32_t FindProcessByContextNumber(int32_t n);

// RFC 1123 dates ("Sun, 06 Nov 1994 08:49:37 GMT").
bool ParseHttpDate(const uint8_t* text, DateTimeRec* date);
void FormatHttpDate(const DateTimeRec* date, uint8_t* out);
// Local time minus the same moment read as GMT, in seconds.
int32_t GetGmtOffset();
// The HTTP date of now (kind 0), now plus the context time-out (1), one day
// ahead (2) or one day back (-1); empty when the time-out is "never" (1, 2).
void FormatReplyHeaderDate(int16_t kind, uint8_t* out);
