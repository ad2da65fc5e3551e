/*
 * Parses an HTTP request held in memory and converts HTTP dates in both directions. The request
 * line is read straight from raw bytes: the URL is cut out, its context segment is moved to the
 * end while still percent-encoded, and only then is it decoded, which gives the "##" form that the
 * context reader splits off. Header lookups share one text search that needs an LF before the
 * field name and a CR after the value, so a block with bare LF line ends has to be normalised
 * before fields are read. Dates are built in Pascal strings, whose first byte is the length.
 */
#include "engine/web/HttpRequest.h"

#include <cstring>
#include <string>

#include "engine/core/Processes.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/DateTime.h"
#include "platform/toolbox/Memory.h"

namespace {

// Indexed by dayOfWeek - 1, so Sunday is day 1; parsing and formatting both rely on this order.
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// Borrowed pointer into the handle's block; it must not be used once the handle is disposed.
const uint8_t* Bytes(Handle h) { return reinterpret_cast<const uint8_t*>(TbxDeref(h)); }

// The end of the line that starts at a position (its CR or LF, or the end).
int32_t LineEnd(const uint8_t* bytes, int32_t length, int32_t start) {
    while (start < length && bytes[start] != '\r' && bytes[start] != '\n') ++start;
    return start;
}

// Length 0 gives an empty handle and skips the copy; a failed allocation gives null, which callers
// pass on.
Handle NewHandleWith(const uint8_t* bytes, int32_t length) {
    Handle h = TbxNewHandle(length);
    if (h && length > 0) std::memcpy(TbxDeref(h), bytes, length);
    return h;
}

// The position just after "name:" of a field, or -1; the field name must
// start a line of the block.
int32_t FindFieldValue(Handle block, const uint8_t* name) {
    if (!block) return -1;
    char pattern[258];
    // The name is capped at 254 so that LF, name, colon and the closing NUL stay within the 258
    // bytes of pattern.
    int32_t n = name[0] > 254 ? 254 : name[0];
    // The leading LF ties the match to a line start, so "Host" is not found inside another field's
    // name or value. It also means the request line, which has no LF before it, can never match.
    pattern[0] = '\n';
    std::memcpy(pattern + 1, name + 1, n);
    pattern[n + 1] = ':';
    pattern[n + 2] = 0;
    const int32_t at = FindTextInHandle(pattern, block);
    // Skips the LF, the n name characters and the colon: for "Host" the value begins 6 bytes after
    // the match.
    return at < 0 ? -1 : at + n + 2;
}

// The value after a field's colon: its start (blanks skipped) and the
// position of its CR; false without a CR.
bool FieldValueRange(Handle block, const uint8_t* name, int32_t* start, int32_t* end) {
    int32_t at = FindFieldValue(block, name);
    if (at < 0) return false;
    const uint8_t* bytes = Bytes(block);
    const int32_t length = TbxGetHandleSize(block);
    while (at < length && IsBlank(bytes[at])) ++at;
    int32_t cr = at;
    while (cr < length && bytes[cr] != '\r') ++cr;
    // A value that runs to the end of the block without a CR may be incomplete, so it counts as
    // missing. On success end is exclusive: it is the index of the CR itself.
    if (cr >= length) return false;
    *start = at;
    *end = cr;
    return true;
}

// Compares exactly three characters, folding ASCII case. There is no length check, so the caller
// must guarantee three readable bytes.
bool MatchesName(const uint8_t* text, const char* name) {
    for (int i = 0; i < 3; ++i) {
        uint8_t a = text[i], b = static_cast<uint8_t>(name[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<uint8_t>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b + 32);
        if (a != b) return false;
    }
    return true;
}

// Digits only, count of them given; -1 when any is not a digit.
int32_t ReadDigits(const uint8_t* text, int count) {
    // There is no overflow check; the callers here ask for at most 4 digits.
    int32_t value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

void AppendTwoDigits(uint8_t* out, int32_t value) {
    // Bumps the length byte and writes at the new end. Only the last two digits are kept, with a
    // leading zero: 7 gives "07", 123 gives "23".
    out[++out[0]] = static_cast<uint8_t>('0' + value / 10 % 10);
    out[++out[0]] = static_cast<uint8_t>('0' + value % 10);
}

// Stops at 255 characters, the most a Pascal string's length byte can count.
void AppendText(uint8_t* out, const char* text) {
    while (*text && out[0] < 255) out[++out[0]] = static_cast<uint8_t>(*text++);
}

}  // namespace

int16_t GetRequestMethod(const uint8_t* bytes, int32_t length) {
    // The method word ends at the first blank or line end, or at the end of the bytes.
    int32_t n = 0;
    while (n < length && bytes[n] != ' ' && bytes[n] != '\r' && bytes[n] != '\n') ++n;
    static const char* const kMethods[3] = {"get", "post", "head"};
    for (int16_t m = 0; m < 3; ++m) {
        const int32_t size = static_cast<int32_t>(std::strlen(kMethods[m]));
        // Both tests are needed: equal length rejects longer words such as "GETX", and a match at
        // position 0 confirms the text. The array index plus 1 is the returned code.
        if (n == size && FindTextInBytes(kMethods[m], bytes, n, 0) == 0) return static_cast<int16_t>(m + 1);
    }
    return 0;
}

Handle MoveUrlContextToEnd(const uint8_t* url, int32_t length) {
    // Only a path that starts "/%23%23" has a context segment in front: a URL
    // in any other form ("?...", "*", an absolute URI) is copied as it came.
    if (length < 7 || url[0] != '/' || FindTextInBytes("%23%23", url, 7, 1) != 1) return NewHandleWith(url, length);
    // The query is split off first so that a "/" inside it cannot be taken for the end of the
    // context segment.
    int32_t query = 0;
    while (query < length && url[query] != '?') ++query;
    // The marker holds no "?", so the query starts after it; checked all the
    // same, since every length below is taken from these two positions.
    if (query < 7) return NewHandleWith(url, length);
    int32_t segmentEnd = 1;
    while (segmentEnd < query && url[segmentEnd] != '/') ++segmentEnd;
    // rest of the path, "/", the context segment, the query.
    Handle result = TbxNewHandle(length);
    // The parts are only reordered, so the result is exactly as long as the input.
    // "/%23%235.2/page?x=1" becomes "/page/%23%235.2?x=1", 19 bytes both ways.
    if (!result) return 0;
    uint8_t* out = reinterpret_cast<uint8_t*>(TbxDeref(result));
    int32_t n = 0;
    std::memcpy(out + n, url + segmentEnd, query - segmentEnd);
    n += query - segmentEnd;
    // This "/" stands in for the leading one, which is left out when the segment is copied from
    // url + 1. With no path after the segment the output equals the input.
    out[n++] = '/';
    std::memcpy(out + n, url + 1, segmentEnd - 1);
    n += segmentEnd - 1;
    std::memcpy(out + n, url + query, length - query);
    return result;
}

Handle ExtractRequestUrl(const uint8_t* bytes, int32_t length, bool decode) {
    // Bounding both searches by the first line keeps a blank in a later header field from being
    // taken as the end of the URL.
    const int32_t line = LineEnd(bytes, length, 0);
    int32_t first = 0;
    while (first < line && bytes[first] != ' ') ++first;
    int32_t second = first + 1;
    while (second < line && bytes[second] != ' ') ++second;
    // A request line without two blanks gives an empty handle, not null, so callers can tell it
    // from a failed allocation. For "GET /a HTTP/1.0" the blanks are at 3 and 6 and the URL is the
    // 2 bytes between them.
    if (first >= line || second >= line) return TbxNewHandle(0);
    // The move comes before decoding because it looks for the encoded "%23%23", and because
    // decoding could produce new "/" or "?" characters that would shift the split points.
    Handle url = MoveUrlContextToEnd(bytes + first + 1, second - first - 1);
    if (!url || !decode) return url;
    Handle decoded = DecodeUrlTextToMac(url);
    TbxDisposeHandle(url);
    return decoded;
}

Handle GetHeaderField(Handle block, const uint8_t* name) {
    int32_t start, end;
    if (!FieldValueRange(block, name, &start, &end)) return 0;
    // CopyHandleRange takes the last position inclusively, while end is exclusive, hence end - 1.
    return CopyHandleRange(block, start, end - 1);
}

Handle GetHostField(Handle block) { return GetHeaderField(block, reinterpret_cast<const uint8_t*>("\x04Host")); }
Handle GetUserAgent(Handle block) { return GetHeaderField(block, reinterpret_cast<const uint8_t*>("\x0aUser-Agent")); }

// Only the "Mozilla/4" and "Mozilla/5" tokens are looked for; a request without a User-Agent
// counts as not current.
bool IsCurrentBrowser(Handle block) {
    Handle agent = GetUserAgent(block);
    if (!agent) return false;
    const bool current = FindTextInHandle("Mozilla/4", agent) >= 0 || FindTextInHandle("Mozilla/5", agent) >= 0;
    TbxDisposeHandle(agent);
    return current;
}

int32_t GetContentLength(Handle block) {
    int32_t start, end;
    // The length byte is a separate literal because "\x0eC" would be read as one longer hex
    // escape, C being a hex digit.
    if (!FieldValueRange(block, reinterpret_cast<const uint8_t*>("\x0e" "Content-Length"), &start, &end)) return -1;
    const uint8_t* bytes = Bytes(block);
    const int32_t colon = FindFieldValue(block, reinterpret_cast<const uint8_t*>("\x0e" "Content-Length"));
    // Counted from just after the colon, so leading blanks use up part of the 80 characters
    // allowed.
    if (end - colon >= 81) return -1;
    while (end > start && IsBlank(bytes[end - 1])) --end;
    // A field holding nothing but blanks has no number in it.
    if (end == start) return -1;
    int64_t value = 0;
    for (int32_t i = start; i < end; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return -1;
        value = value * 10 + (bytes[i] - '0');
        // Checked after every digit, so the 64-bit value never gets far past the 31-bit limit and
        // cannot overflow, however long the digits run.
        if (value > 2147483647) return -1;
    }
    return static_cast<int32_t>(value);
}

int16_t CheckContentLength(Handle block, int32_t limit) {
    int32_t start, end;
    if (!FieldValueRange(block, reinterpret_cast<const uint8_t*>("\x0e" "Content-Length"), &start, &end)) return 0;
    const uint8_t* bytes = Bytes(block);
    // Two fields that disagree leave the body's end in doubt: one reader
    // would take the rest as the next request.
    const int32_t size = TbxGetHandleSize(block);
    // The search starts at the first field's CR, so that field does not find itself, and then
    // visits each further Content-Length line.
    for (int32_t at = FindTextInBytes("\nContent-Length:", bytes, size, end); at >= 0;
         at = FindTextInBytes("\nContent-Length:", bytes, size, at + 1)) {
        // The pattern "\nContent-Length:" is 16 characters long, so the value starts 16 bytes
        // after the match.
        int32_t from = at + 16, to = from;
        while (to < size && bytes[to] != '\r' && bytes[to] != '\n') ++to;
        while (from < to && IsBlank(bytes[from])) ++from;
        while (to > from && IsBlank(bytes[to - 1])) --to;
        int32_t firstEnd = end;
        while (firstEnd > start && IsBlank(bytes[firstEnd - 1])) --firstEnd;
        // The values are compared as text after trimming blanks, not as numbers: "10" twice is
        // accepted, but "10" and "010" give 400.
        if (to - from != firstEnd - start || std::memcmp(bytes + from, bytes + start, size_t(to - from)) != 0)
            return 400;
    }
    // As GetContentLength reads it: a value of 81 characters or more is none.
    if (end - FindFieldValue(block, reinterpret_cast<const uint8_t*>("\x0e" "Content-Length")) >= 81) return 400;
    while (end > start && IsBlank(bytes[end - 1])) --end;
    if (end == start) return 400;
    // With a limit of 1000, "99999" grows to 9999, then stops growing and gives 413. The loop
    // still checks the remaining characters, so a non-digit after an excessive number gives 400
    // rather than 413.
    int64_t value = 0;
    for (int32_t i = start; i < end; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return 400;
        // Past the limit stays past it, however many digits follow.
        if (value <= limit) value = value * 10 + (bytes[i] - '0');
    }
    return value > limit ? 413 : 0;
}

bool IsUnknownMethodRequest(const uint8_t* bytes, int32_t length) {
    // A method is a token (RFC 9110): letters, digits and a few marks.
    static const char kMarks[] = "!#$%&'*+-.^_`|~";
    int32_t n = 0;
    while (n < length && bytes[n] != ' ') {
        const uint8_t c = bytes[n];
        // The test for c being non-zero is needed because strchr also finds the terminating NUL,
        // which would let a NUL byte pass as a token character.
        const bool token = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           (c && std::strchr(kMarks, c));
        if (!token) return false;
        ++n;
    }
    // Requires a non-empty word that is really followed by a blank; a word that runs to the end of
    // the bytes is not reported as unknown.
    return n > 0 && n < length && GetRequestMethod(bytes, length) == 0;
}

int32_t FindHeaderBlockEnd(const uint8_t* bytes, int32_t length, int32_t start) {
    if (start < 0) start = 0;
    // The blank line is recognised from the LF that ends the line before it. A caller resuming a
    // search must therefore start no later than that LF, or the end is missed.
    for (int32_t i = start; i + 1 < length; ++i) {
        if (bytes[i] != '\n') continue;
        if (bytes[i + 1] == '\n') return i + 2;
        // The second line end may be CR LF after either kind of first one, so mixed line ends are
        // accepted. If the final LF has not arrived yet, the search gives -1.
        if (bytes[i + 1] == '\r' && i + 2 < length && bytes[i + 2] == '\n') return i + 3;
    }
    return -1;
}

int32_t MakeHeaderLineEndsCrLf(GrowableBuffer* buffer) {
    const int32_t length = GetBufferLength(buffer);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(LockBufferData(buffer));
    const int32_t end = FindHeaderBlockEnd(bytes, length, 0);
    if (end < 0) return -1;
    // The new text is built in a separate string because bytes points into the buffer that is
    // freed below.
    std::string block;
    block.reserve(size_t(length) + 64);
    for (int32_t i = 0; i < end; ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) block += '\r';
        block += char(bytes[i]);
    }
    // No CR was added, so the buffer is left untouched and the old end still holds.
    if (block.size() == size_t(end)) return end;
    block.append(reinterpret_cast<const char*>(bytes) + end, size_t(length - end));
    // The growth equals the number of CRs added. For "A\n\nxy", end is 3 and length 5; the new
    // text has 7 bytes, so the block now ends at 5.
    const int32_t newEnd = end + int32_t(block.size()) - length;
    FreeBuffer(buffer);
    InitBuffer(buffer, 0, 1);
    // The old contents are already released here, so after a failed append the request cannot be
    // recovered from the buffer.
    if (AppendToBuffer(buffer, block.data(), int32_t(block.size())) != 0) return -1;
    return newEnd;
}

bool UrlPathHasControlCharacter(Handle url) {
    if (!url) return false;
    const uint8_t* bytes = Bytes(url);
    const int32_t length = TbxGetHandleSize(url);
    // Stops at the first "?", so control characters in the query do not count.
    for (int32_t i = 0; i < length && bytes[i] != '?'; ++i)
        if (bytes[i] < 0x20 || bytes[i] == 0x7F) return true;
    return false;
}

Handle GetMultipartBoundary(Handle block) {
    if (!block) return 0;
    const int32_t at = FindTextInHandle("\nContent-Type: multipart/form-data", block);
    if (at < 0) return 0;
    const uint8_t* bytes = Bytes(block);
    const int32_t length = TbxGetHandleSize(block);
    // The match begins on the LF before the field, so the scan for this line's CR starts one byte
    // later.
    int32_t cr = at + 1;
    while (cr < length && bytes[cr] != '\r') ++cr;
    if (cr >= length) return 0;
    int32_t equals = at + 1;
    while (equals < cr && bytes[equals] != '=') ++equals;
    // The boundary is everything after the first "=" on the line; 255 characters is the longest
    // accepted, which still fits a Pascal string.
    if (equals >= cr || cr - equals - 1 >= 256) return 0;
    return CopyHandleRange(block, equals + 1, cr - 1);
}

Handle GetRequestHttpVersion(Handle block) {
    if (!block) return 0;
    const int32_t at = FindTextInHandle("HTTP/", block);
    // A match at position 0 is refused because the version follows the method and URL; a block
    // that opens with "HTTP/" is not a request line.
    if (at <= 0) return 0;
    const int32_t end = LineEnd(Bytes(block), TbxGetHandleSize(block), at);
    return CopyHandleRange(block, at, end - 1);
}

bool GetIfModifiedSince(Handle block, DateTimeRec* date) {
    Handle value = GetHeaderField(block, reinterpret_cast<const uint8_t*>("\x11If-Modified-Since"));
    if (!value) return false;
    uint8_t text[256];
    // The text is copied out before the handle is disposed, so parsing works on the local string.
    CopyHandleToPString(value, text, 255);
    TbxDisposeHandle(value);
    return ParseHttpDate(text, date);
}

int32_t FindProcessByContextNumber(int32_t n) {
    // -2 is a reserved value that passes through without a process lookup.
    if (n == -2) return -2;
    if (n == 0) return 0;
    for (int16_t p = 1; p <= ProcessCount(); ++p) {
        ProcessRecord* record = GetProcessRecord(p);
        // Slots can be empty or belong to released or ended contexts, so all are skipped; a number
        // kept in an old URL then gives 0 instead of a dead process.
        if (record && !record->released && record->webRequest.IsContextProcess && !record->webRequest.ContextEnded &&
            record->webRequest.OwnContextNumber == n)
            return p;
    }
    return 0;
}

void ReadContextFromUrl(Handle url, int32_t* context, int32_t* page, int32_t* clickH, int32_t* clickV) {
    *context = 0;
    *page = 0;
    *clickH = -1;
    *clickV = -1;
    if (!url) return;
    const int32_t at = FindTextInHandle("##", url);
    // A match at 0 has no "/" in front that could be cut, so it counts as no context part and the
    // URL stays whole.
    if (at <= 0) return;
    uint8_t text[256];
    CopyHandleRangeToPString(url, at + 2, at + 2 + 254, text);
    // The context number runs to "." or "?"; the page follows a "."; the
    // click point follows a "?".
    int32_t dot = 0, question = 0;
    // Only a "." before the first "?" separates the page; later ones belong to the query. In
    // "5.2?10,20" dot is 2 and question is 4, giving context number 5, page 2 and click point
    // 10,20.
    for (int32_t i = 1; i <= text[0]; ++i) {
        if (text[i] == '.' && !dot && !question) dot = i;
        if (text[i] == '?' && !question) question = i;
    }
    // Without either separator the number runs to the end of the text; positions are 1-based,
    // hence text[0] + 1.
    const int32_t contextEnd = dot ? dot : (question ? question : text[0] + 1);
    uint8_t number[256];
    CopyBytesToPString(text + 1, contextEnd - 1, number);
    const int32_t n = PStringToLong(number);
    if (dot) {
        CopyBytesToPString(text + dot + 1, (question ? question : text[0] + 1) - dot - 1, number);
        *page = PStringToLong(number);
    }
    if (question) {
        int32_t restLength = text[0] - question;
        if (restLength > 79) restLength = 79;
        const uint8_t* rest = text + question + 1;
        int32_t comma = 0;
        while (comma < restLength && rest[comma] != ',') ++comma;
        // A click point needs at least one character before the comma; an ordinary query without a
        // comma leaves both coordinates at -1.
        if (comma > 0 && comma < restLength) {
            CopyBytesToPString(rest, comma, number);
            *clickH = PStringToLong(number);
            CopyBytesToPString(rest + comma + 1, restLength - comma - 1, number);
            *clickV = PStringToLong(number);
        }
    }
    *context = n == -2 ? -2 : FindProcessByContextNumber(n);
    // Cuts the "/" before "##" as well: "/page/##5.2" becomes "/page". This happens even when no
    // live process has the number, so the path stays usable with context 0. The caller's handle
    // itself is changed.
    TbxSetHandleSize(url, at - 1);
}

bool ParseHttpDate(const uint8_t* text, DateTimeRec* date) {
    // 25 characters reach through the seconds of "Sun, 06 Nov 1994 08:49:37", which makes every
    // fixed offset below readable: day 5, month 8, year 12, hour 17, minute 20, second 23.
    if (text[0] < 25) return false;
    const uint8_t* c = text + 1;
    int16_t day = 0, month = 0;
    for (int16_t i = 0; i < 7 && !day; ++i)
        if (MatchesName(c, kDayNames[i])) day = static_cast<int16_t>(i + 1);
    for (int16_t i = 0; i < 12 && !month; ++i)
        if (MatchesName(c + 8, kMonthNames[i])) month = static_cast<int16_t>(i + 1);
    const int32_t mday = ReadDigits(c + 5, 2), year = ReadDigits(c + 12, 4);
    const int32_t hour = ReadDigits(c + 17, 2), minute = ReadDigits(c + 20, 2), second = ReadDigits(c + 23, 2);
    // ReadDigits gives -1 for a non-digit. Day and year must also not be 0, while 0 is valid for
    // the time parts. The date is written only after this check, so a failure leaves it as it was.
    if (!day || !month || mday <= 0 || year <= 0 || hour < 0 || minute < 0 || second < 0) return false;
    date->year = static_cast<int16_t>(year);
    date->month = month;
    date->day = static_cast<int16_t>(mday);
    date->hour = static_cast<int16_t>(hour);
    date->minute = static_cast<int16_t>(minute);
    date->second = static_cast<int16_t>(second);
    date->dayOfWeek = day;
    return true;
}

void FormatHttpDate(const DateTimeRec* date, uint8_t* out) {
    out[0] = 0;
    // An out-of-range weekday or month falls back to "Sun" or "Jan", which keeps the table index
    // valid.
    const int d = date->dayOfWeek >= 1 && date->dayOfWeek <= 7 ? date->dayOfWeek - 1 : 0;
    const int m = date->month >= 1 && date->month <= 12 ? date->month - 1 : 0;
    AppendText(out, kDayNames[d]);
    AppendText(out, ", ");
    AppendTwoDigits(out, date->day);
    AppendText(out, " ");
    AppendText(out, kMonthNames[m]);
    AppendText(out, " ");
    // The year is written as two pairs, 1994 as "19" and "94". The finished text has 29
    // characters, so out needs at least 30 bytes with the length byte.
    AppendTwoDigits(out, date->year / 100);
    AppendTwoDigits(out, date->year % 100);
    AppendText(out, " ");
    AppendTwoDigits(out, date->hour);
    AppendText(out, ":");
    AppendTwoDigits(out, date->minute);
    AppendText(out, ":");
    AppendTwoDigits(out, date->second);
    AppendText(out, " GMT");
}

int32_t GetGmtOffset() { return TbxReadGmtOffset(); }

void FormatReplyHeaderDate(int16_t kind, uint8_t* out) {
    out[0] = 0;
    uint32_t now = 0;
    TbxGetDateTime(&now);
    // Subtracting the offset turns local time into GMT. The 64-bit sum lets a negative offset or
    // the day shifts below apply without wrapping midway.
    int64_t seconds = static_cast<int64_t>(now) - GetGmtOffset();
    ProcessRecord* p = CurrentProcessRecord();
    // Without a current process the time-out is taken as 0.
    const int32_t timeout = p ? p->webRequest.ContextTimeout : 0;
    // out was emptied at the start, so this return and the one for an unknown kind both leave an
    // empty string, not an old date.
    if ((kind == 1 || kind == 2) && timeout == kWebTimeoutNever) return;
    if (kind == 1) seconds += timeout / 60;
    else if (kind == 2) seconds += 86400;
    else if (kind == -1) seconds -= 86400;
    else if (kind != 0) return;
    DateTimeRec date;
    TbxSecs2Date(static_cast<uint32_t>(seconds), &date);
    FormatHttpDate(&date, out);
}
