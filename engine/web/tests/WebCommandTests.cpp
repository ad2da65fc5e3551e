// The web server commands through the methods of a site, as a browser sees
// them: a single-request method answers with a text, a BLOB or a
// redirection and sets its header fields; fields that would add lines or
// split the reply are refused; the request's header fields and posted items
// come back as arrays.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/web/PageFiles.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/WebSiteFixture.h"

namespace {

// Each test asks for one of these methods by name under /QZACTION/ and judges the raw reply text,
// header lines and body alike. The methods have no other way to report, so what a test wants to
// know must be put into the reply by the method.
class WebCommandSite : public WebSiteTest {
protected:
    // The methods are source text in the site's language, with CharacterFromCode(13) and
    // CharacterFromCode(10) giving the CR and LF that a string literal there would not show. The
    // octal escape \216 in the two redirections is the single byte 0x8E, outside ASCII, so a
    // translation of the path has something to change.
    std::string Methods() const override {
        return "method Fields\n"
               "  DeclareTextArray(aN;4)\n"
               "  DeclareTextArray(aV;4)\n"
               "  aN{1}:=\"X-VERSION\"\n"
               "  aV{1}:=\"HTTP/1.0\"\n"
               "  aN{2}:=\"X-STATUS\"\n"
               "  aV{2}:=\"201 Made\"\n"
               "  aN{3}:=\"X-Twice\"\n"
               "  aV{3}:=\"first\"\n"
               "  aN{4}:=\"X-Twice\"\n"
               "  aV{4}:=\"second\"\n"
               "  SetWebReplyHeader(aN;aV)\n"
               "  SendWebText(\"<p>made</p>\")\n"
               "end method\n"
               "method Split\n"
               "  SetWebReplyHeader(\"X-Kept: 1\")\n"
               "  SetWebReplyHeader(\"X-Evil: 1\"+CharacterFromCode(13)+CharacterFromCode(10)+\"Set-Cookie: a=1\"+CharacterFromCode(10)+\"bad line\")\n"
               "  DeclareTextArray(aN;2)\n"
               "  DeclareTextArray(aV;2)\n"
               "  aN{1}:=\"X-Value\"\n"
               "  aV{1}:=\"a\"+CharacterFromCode(13)+CharacterFromCode(10)+\"Set-Cookie: b=2\"\n"
               "  aN{2}:=\"Bad Name\"\n"
               "  aV{2}:=\"x\"\n"
               "  SendWebText(\"split\")\n"
               "end method\n"
               "method Lines\n"
               "  SetWebReplyHeader(\"X-One: 1\"+CharacterFromCode(10)+\"X-Two: 2\"+CharacterFromCode(13)+CharacterFromCode(10)+CharacterFromCode(13)+CharacterFromCode(10)+\"X-Not: 3\")\n"
               "  TextToBlob(\"GIF89a\";vData)\n"
               "  SendWebBlob(vData;\"picture.gif\")\n"
               "end method\n"
               "method Away\n"
               "  SendWebRedirect(\"http://example.com/caf\216\")\n"
               "end method\n"
               "method AwayAsIs\n"
               "  SendWebRedirect(\"http://example.com/caf\216\";*)\n"
               "end method\n"
               "method Stats\n"
               "  GetWebCacheStatistics(aN;aH;vUse)\n"
               "  vText:=ToText(GetArraySize(aN))+\";\"\n"
               "  For ($i;1;GetArraySize(aN))\n"
               "    vText:=vText+aN{$i}+\"=\"+ToText(aH{$i})+\";\"\n"
               "  End for\n"
               "  If (vUse>0)\n"
               "    vText:=vText+\"used\"\n"
               "  End if\n"
               "  SendWebText(vText)\n"
               "end method\n"
               "method File\n"
               "  SendWebFile(\"page.html\")\n"
               "end method\n"
               "method Echo\n"
               "  GetWebRequestHeader(aN;aV)\n"
               "  GetPostedFormItems(aP;aQ)\n"
               "  vText:=\"\"\n"
               "  For ($i;1;GetArraySize(aN))\n"
               "    vText:=vText+aN{$i}+\"=\"+aV{$i}+\";\"\n"
               "  End for\n"
               "  For ($i;1;GetArraySize(aP))\n"
               "    vText:=vText+aP{$i}+\"~\"+aQ{$i}+\";\"\n"
               "  End for\n"
               "  If (IsWebContextProcess)\n"
               "    vText:=vText+\"context\"\n"
               "  End if\n"
               "  SendWebText(vText)\n"
               "end method\n";
    }
    // Contextless mode is switched on after the base class has set the site up. The methods then
    // run in single-request processes, which the last check of the Echo test depends on.
    void SetUp() override {
        WebSiteTest::SetUp();
        GetWebServerSettings().contextless = 1;
    }
};

TEST_F(WebCommandSite, AMethodSetsItsStatusLineAndOneLineAField) {
    const std::string reply = Get("/QZACTION/Fields");
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The pairs X-VERSION and X-STATUS do not go out as fields of their own here: their
    // values "HTTP/1.0" and "201 Made" are joined into the first line.
    EXPECT_EQ(reply.rfind("HTTP/1.0 201 Made\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("X-Twice: first\r\n"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("second"), std::string::npos) << "a repeated name is left out";
    EXPECT_EQ(BodyOf(reply), "<p>made</p>");
    // Fields sets no content type, so text/html has to come from the sending side.
    EXPECT_NE(HeaderOf(reply, "Content-type").find("text/html"), std::string::npos) << reply;
}

TEST_F(WebCommandSite, HeaderFieldsCannotAddLinesOrSplitTheReply) {
    std::string reply = Get("/QZACTION/Split");
    // The body still arrives after a refusal: a refused header text does not stop the method or
    // its reply.
    EXPECT_EQ(BodyOf(reply), "split") << reply;
    EXPECT_NE(reply.find("X-Kept: 1\r\n"), std::string::npos) << "a refused text keeps the header before it";
    // The refused text falls into "X-Evil: 1", "Set-Cookie: a=1" and "bad line". Even its first
    // line, well formed by itself, must be missing, so the text is dropped as a whole and not cut
    // at the first bad line.
    for (const char* injected : {"Set-Cookie", "X-Evil", "bad line", "Bad Name"})
        EXPECT_EQ(reply.find(injected), std::string::npos) << injected << " in " << reply;
    // LF alone ends a line too, and an empty line ends the fields; a BLOB's
    // type comes from a file name's ending.
    reply = Get("/QZACTION/Lines");
    // In the method X-One is ended by a lone LF, yet in the reply it ends in CR LF: the lines are
    // written anew and not copied through.
    EXPECT_NE(reply.find("X-One: 1\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("X-Two: 2\r\n"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("X-Not"), std::string::npos) << reply;
    EXPECT_EQ(HeaderOf(reply, "Content-type"), "image/gif") << reply;
    // Only the first six bytes are compared, so whatever may follow the text in the BLOB does not
    // matter.
    EXPECT_EQ(BodyOf(reply).substr(0, 6), "GIF89a") << reply;
}

TEST_F(WebCommandSite, RedirectionsSendThePathInIsoUnlessTheStarKeepsIt) {
    std::string reply = Get("/QZACTION/Away");
    EXPECT_EQ(StatusOf(reply), 302) << reply;
    const std::string translated = HeaderOf(reply, "Location");
    reply = Get("/QZACTION/AwayAsIs");
    const std::string kept = HeaderOf(reply, "Location");
    // Both forms must keep the ASCII part as it is. With that settled, the inequality below can
    // only come from what follows "caf", the one byte outside ASCII.
    EXPECT_EQ(translated.rfind("http://example.com/caf", 0), 0u) << translated;
    EXPECT_EQ(kept.rfind("http://example.com/caf", 0), 0u) << kept;
    EXPECT_NE(translated, kept) << "the path goes out in ISO-8859-1 only without the star";
}

TEST_F(WebCommandSite, TheRequestAndItsPostedItemsComeBackAsArrays) {
    // The last argument is a whole header line with its CR LF, added to the request.
    const std::string reply = Post("/QZACTION/Echo", "a=1&b=two", "X-Foo: bar\r\n");
    const std::string body = BodyOf(reply);
    // X-METHOD and X-URL were not sent by the test: the command adds them to the arrays next to
    // real fields such as X-Foo.
    EXPECT_NE(body.find("X-METHOD=POST;"), std::string::npos) << body;
    EXPECT_NE(body.find("X-URL=/QZACTION/Echo;"), std::string::npos) << body;
    EXPECT_NE(body.find("X-Foo=bar;"), std::string::npos) << body;
    // Echo joins fields with "=" and posted items with "~", so an item cannot be taken for a
    // field. One search for both pairs also checks that they come in the order of the body.
    EXPECT_NE(body.find("a~1;b~two;"), std::string::npos) << body;
    EXPECT_EQ(body.find("context"), std::string::npos) << "a single-request process is no context";
}

TEST_F(WebCommandSite, AMethodSendsAFileAndReadsTheCacheStatistics) {
    // The page has 15 + 3000 = 3015 bytes, more than two kilobytes, so that a use counted in
    // kilobytes does not come out as 0 and "used" can appear.
    WriteWebFile("page.html", "<p>the page</p>" + std::string(3000, 'x'));
    EXPECT_EQ(BodyOf(Get("/QZACTION/File")).rfind("<p>the page</p>", 0), 0u);
    // The use is counted in kilobytes.
    InitPageCache(8192);
    // The page is fetched twice after the cache is set up, but it must make one entry only: Stats
    // puts the number of entries first, hence "1;" below. The count after "page.html=" is left
    // unchecked.
    Get("/page.html");
    Get("/page.html");
    const std::string body = BodyOf(Get("/QZACTION/Stats"));
    EXPECT_EQ(body.rfind("1;", 0), 0u) << body;
    EXPECT_NE(body.find("page.html="), std::string::npos) << body;
    EXPECT_NE(body.find("used"), std::string::npos) << body;
}

} // namespace
