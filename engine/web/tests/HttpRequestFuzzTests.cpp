// Drives the request fuzz target with damaged requests: every truncation and
// deterministic mutations of well-formed ones, and random bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/plugins/NetworkComponents.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/HttpRequestFuzz.h"
#include "engine/web/tests/WebFixture.h"

namespace {

FuzzSeed Seed(uint8_t split, const std::string& request, std::vector<size_t> fields = {}) {
    FuzzSeed seed{{split}, {}};
    seed.bytes.insert(seed.bytes.end(), request.begin(), request.end());
    for (size_t at : fields) seed.sizeFields.push_back(at + 1);
    return seed;
}

using HttpRequestFuzz = WebTest;

TEST_F(HttpRequestFuzz, DamagedRequestsAreRefusedCleanlyOrReadBack) {
    UseProcess();
    ResetWebServer();
    const std::string post = "POST /QZMethod/M/##77.3?10,20 HTTP/1.0\r\nContent-Length: 12\r\n"
                             "Content-Type: multipart/form-data; boundary=xyz\r\n\r\nabcdefghijkl";
    std::vector<FuzzSeed> seeds = {
        Seed(1, "GET /a%20b+c?x=%41 HTTP/1.0\r\nHost: example\r\nUser-Agent: Mozilla/5.0\r\n\r\n"),
        Seed(7, post, {post.find("12")}),
        Seed(3, "HEAD /%23%2377.1/QZmenu/1?q HTTP/1.0\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n"),
        Seed(9, "GET /" + std::string(9000, 'a') + " HTTP/1.0\r\n\r\n"),
        // URLs whose first character is not "/", the context marker just behind it.
        Seed(2, "GET ?%23%23 HTTP/1.0\r\n\r\n"),
        Seed(4, "POST ?%23%2377/QZmenu/1?x HTTP/1.0\r\nContent-Length: 0\r\n\r\n"),
        Seed(5, "HEAD %%23%23/a HTTP/1.0\r\n\r\n"),
        Seed(6, "GET #%23%23?q HTTP/1.0\r\n\r\n"),
        Seed(8, "GET  HTTP/1.0\r\n\r\n"),
        Seed(10, "GET *%23%23 HTTP/1.0\r\n\r\n"),
        Seed(11, "GET http://host/%23%2377/a?b HTTP/1.0\r\n\r\n"),
        Seed(12, "GET /%23%23? HTTP/1.0\r\n\r\n"),
        // Lengths that are no number or past any limit, and a NUL in a path.
        Seed(13, "POST /a HTTP/1.0\r\nContent-Length: 99999999999\r\n\r\n"),
        Seed(14, "POST /a HTTP/1.0\r\nContent-Length: -5\r\n\r\n"),
        Seed(15, "POST /a HTTP/1.0\r\nContent-Length: 2147483648\r\n\r\n"),
        Seed(16, "GET /index.html%00.txt HTTP/1.0\r\n\r\n"),
        // Methods the server does not serve, lengths that disagree, lines
        // ending in a bare LF (or a mix), control bytes in the request line,
        // a resource URL naming no picture, and credentials.
        Seed(17, "PUT /a HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc"),
        Seed(18, "POST /a HTTP/1.0\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"),
        Seed(19, "GET /a HTTP/1.0\nHost: x\nContent-Length: 0\n\n"),
        Seed(20, "GET /a HTTP/1.0\r\nHost: x\n\r\n"),
        Seed(21, "GET /a\x01\x1b[2J\x7f HTTP/1.0\r\n\r\n"),
        Seed(22, "GET /QZImg/QZres/index.html HTTP/1.0\r\n\r\n"),
        Seed(23, "GET / HTTP/1.0\r\nAuthorization: Basic Ym9iOnN0YWxl\r\n\r\n"),
        Seed(24, "POST /a HTTP/1.0\nContent-Length: 10\n\nabc"),
    };
    for (const FuzzSeed& seed : seeds) EXPECT_GE(FuzzHttpRequest(seed.bytes.data(), seed.bytes.size()), 0);
    FuzzCounts counts = RunFuzzCampaign(FuzzHttpRequest, seeds, 150, 1500, 20261213);
    EXPECT_GT(counts.accepted, 200);
    EXPECT_GT(counts.refused, 200);
    CloseAllNetworkComponents();
    ResetWebServer();
}

}  // namespace
