// Splitting posted bodies and decoding Basic credentials, without a server.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/web/WebContexts.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/WebFixture.h"
#include "engine/web/tests/WebSiteFixture.h"
#include "platform/toolbox/Memory.h"

namespace {

using Item = std::tuple<std::string, std::string, bool>;

// Feeds literal bodies, header lines, paths and result codes to the web server's parsing and
// choosing code and compares the outcome with expected values. Body splitting reports through a
// callback: Split passes Collect with a vector as its context, and Collect appends one name, value
// and file flag per item, so the tests check order as well as content. Classifying a URL also
// leaves a result in the current process's record, so that test sets up a process first.
int16_t Collect(Handle name, Handle value, bool isFile, void* context) {
    static_cast<std::vector<Item>*>(context)->emplace_back(HandleText(name), HandleText(value), isFile);
    return 0;
}

class PostedDataTest : public WebTest {
protected:
    // An empty boundary hands the splitter 0 instead of a handle, which selects url-encoded
    // splitting; otherwise the body is multipart. Both handles belong to this helper, and the
    // items hold string copies that outlive them.
    std::vector<Item> Split(const std::string& body, const std::string& boundary = "") {
        UseProcess();
        Handle b = TextHandle(body);
        Handle m = boundary.empty() ? 0 : TextHandle(boundary);
        std::vector<Item> items;
        SplitPostedFormData(b, m, Collect, &items);
        TbxDisposeHandle(b);
        if (m) TbxDisposeHandle(m);
        return items;
    }
};

// Only the first written dot of a name is replaced, so w.x.y arrives as w_x.y. In a value a plus
// becomes a space while %2B gives a plus, so a+b%21%2B reads "a b!+".
TEST_F(PostedDataTest, UrlEncodedPairsSplitInOrder) {
    struct Case {
        std::string body;
        std::vector<Item> items;
    } cases[] = {
        {"a=1&b.x=2", {{"a", "1", false}, {"b_x", "2", false}}},
        {"a=1&b.x=2\r\n", {{"a", "1", false}, {"b_x", "2", false}}},
        {"OK=", {{"OK", "", false}}},
        {"v=a+b%21%2B&w.x.y=%41", {{"v", "a b!+", false}, {"w_x.y", "A", false}}},
        {"a=1&b", {{"a", "1", false}}},  // no "=": splitting stops
        {"", {}},
        {"=x", {{"", "x", false}}},
        {"%2E=1", {{".", "1", false}}},   // only a written "." becomes "_"
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.body), c.items) << c.body;
}

TEST_F(PostedDataTest, MultipartPartsGiveTextAndFileItems) {
    const std::string body =
        "--xyz\r\n"
        "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
        "caf%E9 au lait\r\n"
        "--xyz\r\n"
        "Content-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\n"
        "line 1\r\nline 2\r\n"
        "--xyz--\r\n";
    const std::vector<Item> items = Split(body, "xyz");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::get<0>(items[0]), "title");
    // %E9 decodes to the Latin-1 e acute, which translation turns into 0x8E, its Mac Roman code.
    EXPECT_EQ(std::get<1>(items[0]), "caf\x8E au lait") << "decoded and translated";
    EXPECT_FALSE(std::get<2>(items[0]));
    EXPECT_EQ(std::get<0>(items[1]), "upload");
    EXPECT_TRUE(std::get<2>(items[1]));
    EXPECT_EQ(std::get<1>(items[1]), "; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nline 1\r\nline 2")
        << "a file's value starts with its filename attribute and keeps its bytes";
    // A part without its pieces ends the splitting.
    EXPECT_TRUE(Split("--xyz\r\nContent-Disposition: form-data\r\n\r\nx\r\n--xyz--", "xyz").empty());
    EXPECT_TRUE(Split("no boundary here", "xyz").empty());
}

// The Digest and X-Other rows carry the same encoded text as the row giving bob and pw, so the
// scheme and the header name alone rule them out. substr(21) cuts off "Authorization: Basic ",
// leaving the encoded text to follow a differently written prefix.
TEST_F(PostedDataTest, BasicCredentialsDecode) {
    struct Case {
        std::string header, name, password;
    } cases[] = {
        {BasicAuthorizationLine("bob:secret"), "bob", "secret"},
        {BasicAuthorizationLine("bob:"), "bob", ""},
        {BasicAuthorizationLine("bob"), "", ""},  // no ":": no user
        {BasicAuthorizationLine(":pw"), "", "pw"},
        {"authorization: BASIC \t" + BasicAuthorizationLine("a:b").substr(21), "a", "b"},
        {"Authorization: Digest Ym9iOnB3\r\n", "", ""},
        {"Authorization: Basic Ym9iOnB3=QQ==\r\n", "bob", "pw"},  // "=" ends the text
        {"X-Other: Basic Ym9iOnB3\r\n", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        Handle header = TextHandle("GET / HTTP/1.0\r\n" + c.header + "\r\n\r");
        uint8_t name[256], password[256];
        CheckBasicAuthorization(header, name, password);
        EXPECT_EQ(PText(name), c.name) << c.header;
        EXPECT_EQ(PText(password), c.password) << c.header;
        TbxDisposeHandle(header);
    }
    // At most 254 characters of the alphabet are read (190 bytes).
    const std::string longName(300, 'n');
    // 254 characters of 6 bits make 1524 bits, or 190 whole bytes; the colon here is byte 301.
    Handle header = TextHandle("GET / HTTP/1.0\r\n" + BasicAuthorizationLine(longName + ":x") + "\r\n\r");
    uint8_t name[256], password[256];
    CheckBasicAuthorization(header, name, password);
    EXPECT_EQ(PText(name), "") << "the colon lies past the characters read";
    TbxDisposeHandle(header);
    // Here the colon is byte 181, within the 190 read, but only 9 of the 40 password characters
    // would fit after it.
    header = TextHandle("GET / HTTP/1.0\r\n" + BasicAuthorizationLine(std::string(180, 'n') + ":" + std::string(40, 'p')) +
                        "\r\n\r");
    CheckBasicAuthorization(header, name, password);
    // Credentials running past the characters read would give a cut
    // password: the header names no one.
    EXPECT_EQ(PText(name), "");
    EXPECT_EQ(PText(password), "") << "no beginning of a password passes for it";
    TbxDisposeHandle(header);
}

// The flags tell which methods a path takes: 1 for GET, 2 for POST, 3 for both. /QZImgField must
// not be taken for /QZImg, and cgi-bin counts even when it is not the first part of the path.
TEST_F(PostedDataTest, SpecialPathsClassifyWithoutRegardToCase) {
    struct Case {
        const char* url;
        int16_t kind, flags;
    } cases[] = {
        {"/qzstats", kContextlessUrl, 1},  {"/QZStats", kContextlessUrl, 1},
        {"/qzmethod/M", kMethodUrl, 3},    {"/QZImg/QZstatic/12.gif", kEngineResourceUrl, 1},
        {"/QZImg/QZVar.x", kContextPageUrl, 1}, {"/QZImgField/1.2.3-4", kContextlessUrl, 1},
        {"/QZSSI/page", kContextlessUrl, 2}, {"/x/cgi-bin/y", kContextlessUrl, 3},
        {"/index.html", kDefaultUrl, 1},   {"/QZAction/M", kActionUrl, 3},
        {"/QZRefresh", kRefreshUrl, 1},
    };
    UseProcess();
    for (const Case& c : cases) {
        Handle url = TextHandle(c.url);
        int16_t flags = 0;
        EXPECT_EQ(FindSpecialPathKind(url, &flags), c.kind) << c.url;
        EXPECT_EQ(flags, c.flags) << c.url;
        TbxDisposeHandle(url);
    }
    // A POST the path does not allow is served as a GET; a method URL
    // without a context asks for one; engine resources name context -2.
    struct Classify {
        const char* url;
        int16_t method;
        int32_t context;
        int16_t methodOut;
        int32_t contextOut;
        bool start;
        int32_t contextless;
    } classify[] = {
        {"/index.html", 2, 0, 1, 0, false, 0},
        {"/QZMethod/M", 2, 0, 2, 0, true, 0},
        {"/QZImg/QZstatic/1", 1, 0, 1, -2, false, 0},
        {"/QZWEBTEST", 1, 5, 1, 0, false, 1},
        {"/QZAction/M", 1, 0, 1, 0, false, 1},
        {"/applet.class", 1, 0, 1, 0, false, 1},
        {"/QZMethod/M", 3, 5, 3, 0, false, 1},
    };
    // A posted /index.html comes back as method 1, while /QZMethod/M takes a POST and keeps 2.
    // Contextless URLs lose the context number they came with: /QZWEBTEST turns 5 into 0. With
    // method 3 even /QZMethod/M is contextless and asks for no start.
    for (const Classify& c : classify) {
        Handle url = TextHandle(c.url);
        int16_t method = c.method;
        int32_t context = c.context, page = 9;
        bool start = false;
        ClassifyRequestUrl(url, &method, &context, &page, &start);
        EXPECT_EQ(method, c.methodOut) << c.url;
        EXPECT_EQ(context, c.contextOut) << c.url;
        EXPECT_EQ(start, c.start) << c.url;
        EXPECT_EQ(CurrentProcessRecord()->webRequest.Contextless, c.contextless) << c.url;
        TbxDisposeHandle(url);
    }
}

// A reply already sent suppresses the status page for results 0 and -1, but not for -43 or -108.
// Results -10001 and -10051 give no page even when nothing was sent, and -9999 shares page 51 with
// -1.
TEST_F(PostedDataTest, HandlerResultsChooseTheStatusPage) {
    struct Case {
        int32_t result;
        bool sent;
        int16_t page;
    } cases[] = {
        {0, false, 45}, {0, true, 0},     {-43, true, 45},    {-120, false, 45}, {-35, false, 45},
        {-10001, false, 0}, {-10051, false, 0}, {-108, true, 46}, {-3, false, 48}, {-2, false, 52},
        {-1, false, 51},  {-1, true, 0},  {-9999, false, 51},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusPageForResult(c.result, c.sent), c.page) << c.result;
}

}  // namespace
