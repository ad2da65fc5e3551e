// Programs under "/cgi-bin/" over a real site: the shell and Perl scripts of
// tests/cgi run as child processes, and the test extension loaded from the
// program's "ISAPI" folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/web/Cgi.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/WebSiteFixture.h"
#include "platform/screen/TickClock.h"
#include "platform/win32/Libraries.h"

namespace fs = std::filesystem;

namespace {

bool PerlInstalled() { return system("perl -e 1 >/dev/null 2>&1") == 0; }

class CgiSite : public WebSiteTest {
protected:
    void SetUp() override {
        WebSiteTest::SetUp();
        const fs::path bin = PathOf("app/WebFolder/cgi-bin");
        fs::create_directories(bin);
        for (const auto& entry : fs::directory_iterator(QZ_CGI_FIXTURES))
            if (entry.path().extension() != ".cpp") fs::copy_file(entry.path(), bin / entry.path().filename());
        WriteWebFile("cgi-bin/notes.txt", "not a program");
        WriteWebFile("cgi-bin/test_isapi.dll", "");
        WriteWebFile("cgi-bin/refusing_isapi.dll", "");
        WriteWebFile("cgi-bin/missing.dll", "");
        fs::create_directories(PathOf("app/WebFolder/sub"));
        WriteWebFile("sub/in.txt", "in");
        fs::create_directories(PathOf("program/ISAPI"));
        fs::copy_file(QZ_TEST_ISAPI, PathOf("program/ISAPI/test_isapi.so"));
        fs::copy_file(QZ_REFUSING_ISAPI, PathOf("program/ISAPI/refusing_isapi.so"));
        win32::SetProgramFolderForTests(PathOf("program"));
        webFolder = fs::canonical(PathOf("app/WebFolder")).string();
    }
    void TearDown() override {
        win32::SetProgramFolderForTests("");
        WebSiteTest::TearDown();
    }
    std::string webFolder;
};

TEST_F(CgiSite, ProgramOutputIsRelayedAsAnHttpReply) {
    EXPECT_EQ(Get("/cgi-bin/nph-test.cgi"), std::string("HTTP/1.0 200 OK\r\nX-Raw: yes\r\n\r\nraw\001\002body"));

    std::string reply = Get("/cgi-bin/location.cgi");
    EXPECT_EQ(StatusOf(reply), 302) << reply;
    EXPECT_EQ(HeaderOf(reply, "Location"), "/elsewhere.html");
    EXPECT_EQ(reply.find("X-Other"), std::string::npos);
    EXPECT_EQ(BodyOf(reply), "");

    for (const char* name : {"lf", "cr"}) {
        reply = Get(std::string("/cgi-bin/") + name + ".cgi");
        EXPECT_EQ(StatusOf(reply), 200) << reply;
        EXPECT_NE(reply.find(std::string("\r\nX-") + char(std::toupper(name[0])) + name[1] + ": 1\r\n"),
                  std::string::npos)
            << reply;
        EXPECT_EQ(BodyOf(reply), std::string(name) + " body");
        EXPECT_EQ(HeaderOf(reply, "Content-Length"), "7");
    }

    // A value holding a bare LF or CR cannot add a header; the fixed lines
    // are the server's own; the status loses the blank after its colon.
    reply = Get("/cgi-bin/split.cgi");
    EXPECT_EQ(reply.rfind("HTTP/1.0 404 Not Found\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("\r\nX-A: a\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\r\nX-B: b\r\n"), std::string::npos) << reply;
    for (const char* absent : {"evil", "never", "mine", "Content-Length: 999"}) EXPECT_EQ(reply.find(absent), std::string::npos) << absent;
    EXPECT_EQ(HeaderOf(reply, "Content-Length"), "5");
    EXPECT_EQ(BodyOf(reply), "split");

    EXPECT_EQ(StatusOf(Get("/cgi-bin/nohead.cgi")), 502);
    // Paths that leave the folder, other kinds of file, missing programs.
    const struct {
        const char* url;
        int status;
    } refusals[] = {
        {"/cgi-bin/../cgi-bin/env.cgi/x", 404}, {"/cgi-bin/env.cgi/../x", 403},  {"/cgi-bin/env.cgi/%2e%2e/x", 403},
        {"/cgi-bin/env.cgi/__/x", 403},         {"/cgi-bin/notes.txt", 403},     {"/cgi-bin/none.cgi", 404},
        {"/x/../../cgi-bin/env.cgi", 404},      {"/cgi-bin/missing.dll", 404},   {"/cgi-bin/refusing_isapi.dll", 502},
    };
    for (const auto& c : refusals) EXPECT_EQ(StatusOf(Get(c.url)), c.status) << c.url;
}

TEST_F(CgiSite, TheEnvironmentCarriesTheRequestButNoCredentials) {
    const std::string reply =
        Ask("POST /cgi-bin/env.cgi/sub/in.txt?q=1 HTTP/1.0\r\nHost: example.org\r\nX-Foo-Bar: 7\r\n"
            "Authorization: Basic dXNlcjpwYXNzd29yZA==\r\nProxy-Authorization: Basic c2VjcmV0OnNlY3JldA==\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 13\r\n\r\na%2Cb=1&c=two");
    ASSERT_EQ(StatusOf(reply), 200) << reply;
    const std::string body = BodyOf(reply);
    for (const std::string& line :
         {std::string("GATEWAY_INTERFACE=CGI/1.1"), std::string("HTTP_X_FOO_BAR=7"),
          std::string("SERVER_NAME=example.org"), std::string("QUERY_STRING=q=1"),
          std::string("PATH_INFO=/sub/in.txt"), "PATH_TRANSLATED=" + webFolder + "/sub/in.txt",
          std::string("REQUEST_METHOD=POST"), std::string("FORMVAR_A_B=1"), std::string("FORMVAR_C=two"),
          std::string("CONTENT_LENGTH=13"), std::string("AUTH_TYPE=Basic"), std::string("REMOTE_USER=user"),
          std::string("SCRIPT_NAME=env.cgi")})
        EXPECT_NE(body.find("\n" + line + "\n"), std::string::npos) << line << "\n" << body;
    for (const char* secret : {"dXNlcjpwYXNzd29yZA", "c2VjcmV0", "AUTHORIZATION", "Authorization"})
        EXPECT_EQ(body.find(secret), std::string::npos) << secret;
    // PATH_TRANSLATED goes through the web folder's resolver.
    EXPECT_NE(BodyOf(Get("/cgi-bin/env.cgi/missing.txt")).find("\nPATH_TRANSLATED=\n"), std::string::npos);
}

TEST_F(CgiSite, StandardInputGetsTheBodyAndOneZeroByte) {
    std::string body = BodyOf(Post("/cgi-bin/stdin.cgi", ""));
    EXPECT_EQ(body.rfind("1\n", 0), 0u) << body;
    EXPECT_NE(body.find("\\0"), std::string::npos) << body;
    EXPECT_EQ(BodyOf(Get("/cgi-bin/stdin.cgi")).rfind("1\n", 0), 0u) << "a GET writes the zero byte alone";
    // A body larger than the pipes does not block the engine.
    body = BodyOf(Post("/cgi-bin/stdin.cgi", std::string(1 << 20, 'x')));
    EXPECT_EQ(body.rfind(std::to_string((1 << 20) + 1) + "\n", 0), 0u) << body.substr(0, 40);
}

TEST_F(CgiSite, AProgramPastTheTimeLimitIsEndedWith504) {
    ClockUseManual(ClockTicks());
    const std::string reply = Ask("GET /cgi-bin/slow.cgi HTTP/1.0\r\n\r\n", [] { ClockAdvanceTicks(120); });
    ClockUseReal();
    EXPECT_EQ(reply.rfind("HTTP/1.0 504 Gateway Time-out\r\n", 0), 0u) << reply;
    EXPECT_NE(BodyOf(reply).find("Time-out"), std::string::npos) << reply;
    // The child was ended and reaped with what it started: nothing is left.
    EXPECT_NE(system("pgrep -f 'cgi-bin/[s]low.cgi' >/dev/null"), 0);
    EXPECT_NE(system("pgrep -x -f '[s]leep 4321' >/dev/null"), 0);
}

TEST_F(CgiSite, PerlScripts) {
    if (!PerlInstalled()) GTEST_SKIP() << "perl is not installed (scripts/setup.sh --readers installs it)";
    const std::string reply = Get("/cgi-bin/page.pl?x=1");
    EXPECT_EQ(BodyOf(reply), "<p>perl says 2+4+6 from x=1</p>") << reply;
}

TEST_F(CgiSite, ExtensionsAreLoadedOnceAndAnsweredThroughTheirCallbacks) {
    std::string reply = Get("/cgi-bin/test_isapi.dll");
    EXPECT_EQ(reply, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nversion calls 1, method GET");
    reply = Get("/cgi-bin/test_isapi.dll");
    EXPECT_NE(reply.find("version calls 2"), std::string::npos) << "the loaded library is used again";
    reply = Get("/cgi-bin/test_isapi.dll?vars", "Authorization: Basic dXNlcjpwYXNzd29yZA==\r\n");
    EXPECT_NE(reply.find("missing=0/232 small=0/122 need=5 authorization=0"), std::string::npos) << reply;
    reply = Get("/cgi-bin/test_isapi.dll?pending");
    EXPECT_NE(reply.find("pending body (12 bytes, error 0)"), std::string::npos) << reply;
    // A file sent between a head and a tail, from its offset to its end.
    reply = Get("/cgi-bin/test_isapi.dll?transmit");
    EXPECT_NE(reply.find("without async 0/87: <head>23456789<tail> (20 bytes, error 0)"), std::string::npos) << reply;
    reply = Post("/cgi-bin/test_isapi.dll?post", "abc=1");
    EXPECT_NE(reply.find("posted=abc=1 total=5"), std::string::npos) << reply;
}

}  // namespace
