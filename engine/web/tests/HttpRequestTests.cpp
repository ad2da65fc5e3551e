/*
 * Checks the request parsers on literal request text, from the method word and URL through header
 * fields and body lengths to the context part of a URL and HTTP dates. Most tests are tables whose
 * rows pair an input with the expected result, and a failing row prints its input. Small wrappers
 * turn a string into the byte range or Handle a parser takes and dispose of the handles involved.
 * MakeHeaderLineEndsCrLf and ReadContextFromUrl change their input in place, so their tests also
 * check what is left of it. The context test sets up a current process first, because the answer
 * depends on that process's own context number.
 */
#include "engine/web/HttpRequest.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/util/memory/GrowableBuffer.h"
#include "engine/web/tests/WebFixture.h"
#include "platform/toolbox/Memory.h"

namespace {

using HttpRequestTest = WebTest;

// The text is copied out before the handle goes, so rows can compare plain strings. The parser is
// given a size and must not look for a terminator.
std::string Url(const std::string& request, bool decode) {
    Handle h = ExtractRequestUrl(reinterpret_cast<const uint8_t*>(request.data()), int32_t(request.size()), decode);
    std::string out = HandleText(h);
    TbxDisposeHandle(h);
    return out;
}

int16_t Method(const std::string& request) {
    return GetRequestMethod(reinterpret_cast<const uint8_t*>(request.data()), int32_t(request.size()));
}

// The parser only borrows the block; it is still this function's to dispose of after the call.
int32_t ContentLength(const std::string& block) {
    Handle h = TextHandle(block);
    int32_t n = GetContentLength(h);
    TbxDisposeHandle(h);
    return n;
}

// GETX shows that the whole word is compared, not a prefix, and the mixed-case rows that case does
// not count. GET may end the input, but an unserved word such as PUT counts as unknown only with
// something behind it. A leading blank, a bracket or a control byte means there is no method word
// at all.
TEST_F(HttpRequestTest, MethodWordMustBeKnown) {
    // A method word the server does not serve is unknown (501); a line that
    // starts with no method word is malformed (400).
    struct Case {
        std::string request;
        int16_t method;
        bool unknown;
    } cases[] = {{"GET /a HTTP/1.0", 1, false}, {"post /a", 2, false}, {"HeAd /", 3, false},
                 {"GETX /a", 0, true},          {"PUT /a", 0, true},   {"", 0, false},
                 {"GET", 1, false},             {"get\r\n", 1, false}, {"M-SEARCH * HTTP/1.1", 0, true},
                 {"G(T /a", 0, false},          {" GET /a", 0, false}, {"PUT", 0, false},
                 {"PU\x01T /a", 0, false},      {"\r\n", 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Method(c.request), c.method) << c.request;
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.request.data());
        EXPECT_EQ(IsUnknownMethodRequest(bytes, int32_t(c.request.size())), c.unknown) << c.request;
    }
}

// A header block ends at its first blank line, its lines ending CR LF or a
// bare LF; the readers after it see every line end as CR LF and the body
// as it came.
TEST_F(HttpRequestTest, HeaderBlocksEndAtTheirBlankLineWhateverTheLineEnds) {
    struct Case {
        std::string bytes;
        std::string block; // the block with its line ends made CR LF; empty: none yet
        std::string rest;
    } cases[] = {
        {"GET / HTTP/1.0\r\nHost: x\r\n\r\nbody", "GET / HTTP/1.0\r\nHost: x\r\n\r\n", "body"},
        {"GET / HTTP/1.0\nHost: x\n\nbo\ndy", "GET / HTTP/1.0\r\nHost: x\r\n\r\n", "bo\ndy"},
        {"GET / HTTP/1.0\r\nHost: x\n\r\n", "GET / HTTP/1.0\r\nHost: x\r\n\r\n", ""},
        {"GET / HTTP/1.0\nHost: x\r\n\n", "GET / HTTP/1.0\r\nHost: x\r\n\r\n", ""},
        {"\n\n", "\r\n\r\n", ""},
        {"GET / HTTP/1.0\r\nHost: x\r\n", "", ""},
        {"GET / HTTP/1.0\r\n\r", "", ""},
        {"GET / HTTP/1.0\n\r\r\n", "", ""},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        // The answer is the offset just behind the blank line, or -1 while none has come. It
        // counts the bytes as received, whereas newEnd below counts them after the rewrite. In the
        // second row the block is 24 bytes with bare LFs and 27 once its three line ends have
        // become CR LF.
        const int32_t end = FindHeaderBlockEnd(bytes, int32_t(c.bytes.size()), 0);
        GrowableBuffer buffer;
        InitBuffer(&buffer, 0, 1);
        AppendToBuffer(&buffer, c.bytes.data(), int32_t(c.bytes.size()));
        const int32_t newEnd = MakeHeaderLineEndsCrLf(&buffer);
        // Length and data are read after the rewrite, which may have made the buffer longer. The
        // copy must be taken before the buffer is freed.
        const std::string after(reinterpret_cast<const char*>(LockBufferData(&buffer)),
                                size_t(GetBufferLength(&buffer)));
        // An unfinished block must not be touched, because more bytes may follow and complete it.
        // The last row has a line holding a lone CR before its CR LF, and such a line is not
        // blank.
        if (c.block.empty()) {
            EXPECT_EQ(end, -1) << c.bytes;
            EXPECT_EQ(newEnd, -1) << c.bytes;
            EXPECT_EQ(after, c.bytes) << "left as it came";
        } else {
            EXPECT_EQ(end, int32_t(c.bytes.size() - c.rest.size())) << c.bytes;
            EXPECT_EQ(newEnd, int32_t(c.block.size())) << c.bytes;
            EXPECT_EQ(after, c.block + c.rest) << c.bytes;
        }
        FreeBuffer(&buffer);
    }
}

// The URL must be followed by a blank on the same line, so a request line ending right after /a
// gives an empty one. A leading context moves behind the path but stays ahead of the query:
// /%23%2377/QZmenu/x?y=1 becomes /QZmenu/x/%23%2377?y=1. With no path behind the context there is
// nothing to move it past. Decoding also turns + into a blank.
TEST_F(HttpRequestTest, UrlIsTheSecondWordOfTheRequestLine) {
    struct Case {
        std::string request;
        bool decode;
        std::string url;
    } cases[] = {
        {"GET /a HTTP/1.0\r\n\r\n", false, "/a"},
        {"GET /a\r\nHost: x y\r\n\r\n", false, ""},
        {"GET /a", false, ""},
        {"GET /a%20b+c HTTP/1.0", true, "/a b c"},
        {"GET /a%20b HTTP/1.0", false, "/a%20b"},
        {"GET /%23%2377.3/QZmenu/1-2-3 HTTP/1.0", false, "/QZmenu/1-2-3/%23%2377.3"},
        {"GET /%23%2377/QZmenu/x?y=1 HTTP/1.0", false, "/QZmenu/x/%23%2377?y=1"},
        {"GET /%23%2377?y HTTP/1.0", false, "/%23%2377?y"},
        {"GET /%23%2377/p HTTP/1.0", true, "/p/##77"},
        // Only a path starting "/%23%23" has its context moved; every other
        // shape of URL comes back as sent.
        {"GET ?%23%23 HTTP/1.0", false, "?%23%23"},
        {"GET ?%23%2377/QZmenu/1 HTTP/1.0", false, "?%23%2377/QZmenu/1"},
        {"GET ?%23%2377/a?b HTTP/1.0", true, "?##77/a?b"},
        {"GET %%23%23/x HTTP/1.0", false, "%%23%23/x"},
        {"GET #%23%23/x HTTP/1.0", false, "#%23%23/x"},
        {"GET *%23%23 HTTP/1.0", false, "*%23%23"},
        {"GET  HTTP/1.0", false, ""},
        {"GET * HTTP/1.0", false, "*"},
        {"GET http://host/%23%2377/a HTTP/1.0", false, "http://host/%23%2377/a"},
        {"GET /%23%23 HTTP/1.0", false, "/%23%23"},
        {"GET /%23%23? HTTP/1.0", false, "/%23%23?"},
    };
    for (const Case& c : cases) EXPECT_EQ(Url(c.request, c.decode), c.url) << c.request;
}

TEST_F(HttpRequestTest, HeaderFieldsAreFoundWithoutRegardToCase) {
    // The block mixes the case of its names, pads one value with blanks and leaves the last line
    // without an end, so one text serves all the checks below.
    Handle block = TextHandle(
        "GET / HTTP/1.0\r\nuser-agent:   Mozilla/5.0 (X)\r\nHost: example\r\n"
        "Content-Type: multipart/form-data; boundary=--abc\r\nTail: none");
    Handle agent = GetUserAgent(block);
    EXPECT_EQ(HandleText(agent), "Mozilla/5.0 (X)");
    EXPECT_TRUE(IsCurrentBrowser(block));
    Handle host = GetHostField(block);
    EXPECT_EQ(HandleText(host), "example");
    Handle boundary = GetMultipartBoundary(block);
    EXPECT_EQ(HandleText(boundary), "--abc");
    // No CR after the value: no value.
    EXPECT_EQ(GetHeaderField(block, reinterpret_cast<const uint8_t*>("\x04Tail")), Handle(0));
    Handle version = GetRequestHttpVersion(block);
    EXPECT_EQ(HandleText(version), "HTTP/1.0");
    for (Handle h : {agent, host, boundary, version, block}) TbxDisposeHandle(h);
    // The variable is used again only after the loop above has disposed of the first block.
    block = TextHandle("GET /\r\nUser-Agent: Lynx\r\n");
    EXPECT_FALSE(IsCurrentBrowser(block));
    TbxDisposeHandle(block);
}

TEST_F(HttpRequestTest, ContentLengthIsAStrictNumber) {
    // Blanks around the digits are accepted, but a sign, an inner letter or an empty value is not.
    // The largest value is 2147483647; one more gives -1 rather than wrapping to a negative
    // number. Eighty characters are still read and eighty-one are not, even when all are zeros.
    struct Case {
        std::string value;
        int32_t length;
    } cases[] = {
        {"12", 12},  {" 12 ", 12}, {"0", 0},        {"-12", -1},         {"1x2", -1},
        {"", -1},    {"+5", -1},   {"2147483647", 2147483647}, {"2147483648", -1},
        {std::string(80, '0'), 0}, {std::string(81, '0'), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentLength("POST / HTTP/1.0\r\nContent-Length:" + c.value + "\r\n\r\n"), c.length) << c.value;
    // A missing field and an unreadable one both give -1, so this result alone cannot tell them
    // apart. CheckContentLength makes that distinction with its status.
    EXPECT_EQ(ContentLength("POST / HTTP/1.0\r\nHost: x\r\n\r\n"), -1);
    EXPECT_EQ(ContentLength("POST / HTTP/1.0\r\nContent-Length: 12"), -1);
}

// What the request reader refuses before it reads a body or dispatches:
// lengths that are no number (400) or past the limit (413), and paths that
// hold a control character once decoded (400).
TEST_F(HttpRequestTest, ReaderRefusesBadLengthsAndControlCharactersInPaths) {
    // The field is a whole header line with its end, or several, so an empty string stands for a
    // request without a length.
    struct LengthCase {
        std::string field;
        int16_t status;
    } lengths[] = {
        {"", 0},
        {"Content-Length: 12\r\n", 0},
        {"Content-Length:  100 \r\n", 0},
        {"Content-Length: 101\r\n", 413},
        {"Content-Length: 99999999999\r\n", 413},
        {"Content-Length: " + std::string(60, '9') + "\r\n", 413},
        {"Content-Length: -5\r\n", 400},
        {"Content-Length: +5\r\n", 400},
        {"Content-Length: 1 2\r\n", 400},
        {"Content-Length: 0x10\r\n", 400},
        {"Content-Length:\r\n", 400},
        {"Content-Length: " + std::string(80, '0') + "\r\n", 400},
        {"content-length: 7\r\n", 0},
        // A second length must say the same, else the body's end is in doubt.
        {"Content-Length: 3\r\nContent-Length: 4\r\n", 400},
        {"Content-Length: 3\r\ncontent-length: 30\r\n", 400},
        {"Content-Length: 3\r\nX: 1\r\nContent-Length:\r\n", 400},
        {"Content-Length: 3\r\nContent-Length:  3 \r\n", 0},
    };
    // The limit is 100, so 100 passes and 101 gives 413. Digits too many for an int32_t are still
    // a number and also give 413, not 400. Repeated lengths are compared without their blanks: 3
    // and 3 with blanks around it agree, while 3 and 30 do not.
    for (const LengthCase& c : lengths) {
        Handle block = TextHandle("POST /a HTTP/1.0\r\nHost: x\r\n" + c.field + "\r\n");
        EXPECT_EQ(CheckContentLength(block, 100), c.status) << c.field;
        // What passes is what the body reader will take.
        if (c.status == 0) {
            // With no field at all the length is -1, which also satisfies this.
            EXPECT_LE(GetContentLength(block), 100) << c.field;
        }
        TbxDisposeHandle(block);
    }
    // Only the path is examined: %00 passes behind a question mark and is refused before one. %7f
    // counts as a control character, while %E9 passes.
    struct PathCase {
        std::string request;
        bool refused;
    } paths[] = {
        {"GET /index.html HTTP/1.0", false},
        {"GET /index.html%00.txt HTTP/1.0", true},
        {"GET /a%0d%0aX:%20y HTTP/1.0", true},
        {"GET /a%1Fb HTTP/1.0", true},
        {"GET /a%7f HTTP/1.0", true},
        {"GET /a?x=%00%0A HTTP/1.0", false},
        {"GET /caf%E9 HTTP/1.0", false},
        {"GET ?%00 HTTP/1.0", false},
    };
    for (const PathCase& c : paths) {
        // The URL must be decoded here, because the check looks at characters; in the raw text %00
        // is three printable ones.
        Handle url = ExtractRequestUrl(reinterpret_cast<const uint8_t*>(c.request.data()), int32_t(c.request.size()),
                                       true);
        EXPECT_EQ(UrlPathHasControlCharacter(url), c.refused) << c.request;
        TbxDisposeHandle(url);
    }
}

TEST_F(HttpRequestTest, ContextPartOfAUrl) {
    // The process owns context 77, and the rows are read against that. The number 77 comes back as
    // 1, a different positive number such as 78 as 0, and -2 as itself.
    WebRequestState& web = UseProcess();
    web.IsContextProcess = 1;
    web.OwnContextNumber = 77;
    // The page is 0 when no number follows a dot. The two coordinates count only as a pair, so ?,5
    // leaves both at -1. The marker needs a slash in front: ##77.1 alone is no context and stays
    // in the URL.
    struct Case {
        std::string url;
        int32_t context, page, h, v;
        std::string rest;
    } cases[] = {
        {"/QZMethod/M/##77.3?10,20", 1, 3, 10, 20, "/QZMethod/M"},
        {"/QZMethod/M/##77", 1, 0, -1, -1, "/QZMethod/M"},
        {"/a/##-2.5", -2, 5, -1, -1, "/a"},
        {"/a/##78.1", 0, 1, -1, -1, "/a"},
        {"/a/##77.2?,5", 1, 2, -1, -1, "/a"},
        {"/a/##77?4,6", 1, 0, 4, 6, "/a"},
        {"##77.1", 0, 0, -1, -1, "##77.1"},
        {"/plain", 0, 0, -1, -1, "/plain"},
    };
    for (const Case& c : cases) {
        Handle url = TextHandle(c.url);
        // Left unset on purpose of the check: the call has to fill in all four, even for a URL
        // without a context.
        int32_t context, page, h, v;
        ReadContextFromUrl(url, &context, &page, &h, &v);
        EXPECT_EQ(context, c.context) << c.url;
        EXPECT_EQ(page, c.page) << c.url;
        EXPECT_EQ(h, c.h) << c.url;
        EXPECT_EQ(v, c.v) << c.url;
        // The handle itself was shortened, losing the context, the coordinates and the slash
        // before them.
        EXPECT_EQ(HandleText(url), c.rest) << c.url;
        TbxDisposeHandle(url);
    }
}

TEST_F(HttpRequestTest, DatesRoundTripInRfc1123FormOnly) {
    uint8_t text[64];
    DateTimeRec date{};
    // The length byte 1d is 29, the exact length of this form of date.
    const uint8_t good[] = "\x1dSun, 06 Nov 1994 08:49:37 GMT";
    ASSERT_TRUE(ParseHttpDate(good, &date));
    EXPECT_EQ(date.year, 1994);
    EXPECT_EQ(date.month, 11);
    EXPECT_EQ(date.day, 6);
    EXPECT_EQ(date.hour, 8);
    EXPECT_EQ(date.second, 37);
    // Days of the week count from 1 for Sunday.
    EXPECT_EQ(date.dayOfWeek, 1);
    FormatHttpDate(&date, text);
    EXPECT_EQ(PText(text), "Sun, 06 Nov 1994 08:49:37 GMT");
    // The rows are the older form with a full day name and two-digit year, an unknown month, day
    // zero and a text that stops after the day name. Each has a correct length byte, so it is the
    // content that is refused; the message skips that byte.
    for (const char* bad : {"\x1eSunday, 06-Nov-94 08:49:37 GMT", "\x1dSun, 06 Xyz 1994 08:49:37 GMT",
                            "\x1dSun, 00 Nov 1994 08:49:37 GMT", "\x05Sun, "})
        EXPECT_FALSE(ParseHttpDate(reinterpret_cast<const uint8_t*>(bad), &date)) << bad + 1;

    // A date in the older form gives the same answer as no date, so a caller sees no condition to
    // apply.
    Handle block = TextHandle("GET / HTTP/1.0\r\nIf-Modified-Since: Sunday, 06-Nov-94 08:49:37 GMT\r\n\r\n");
    EXPECT_FALSE(GetIfModifiedSince(block, &date));
    TbxDisposeHandle(block);
    block = TextHandle("GET / HTTP/1.0\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
    EXPECT_TRUE(GetIfModifiedSince(block, &date));
    TbxDisposeHandle(block);

    // The reply dates: one day apart, and nothing ahead for a context that never times out.
    uint8_t now[64], ahead[64];
    FormatReplyHeaderDate(0, now);
    FormatReplyHeaderDate(2, ahead);
    // Parsing the results back shows that both are well formed without depending on the time of
    // the run.
    ASSERT_TRUE(ParseHttpDate(now, &date));
    ASSERT_TRUE(ParseHttpDate(ahead, &date));
    UseProcess().ContextTimeout = kWebTimeoutNever;
    FormatReplyHeaderDate(2, ahead);
    // The buffer still held a date from the call before, so a length of 0 shows that the call
    // cleared it.
    EXPECT_EQ(ahead[0], 0);
}

}  // namespace
