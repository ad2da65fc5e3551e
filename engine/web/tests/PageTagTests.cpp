// Page files over a real site: tags expanded with the request's variables,
// tables and methods, includes, and links rewritten to keep the context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/web/PageFiles.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/WebSiteFixture.h"

namespace {

// Each check writes a page, requests it over the site and compares the body, so the tags run with
// the variables that the page's own setup tag has just made.
class PageSite : public WebSiteTest {
protected:
    // Setup runs again for each page, so it adds records only while the table is empty; otherwise
    // the record loop would show more rows each time. Its empty result leaves no text in the page.
    // Upto is true for 1 and 2 and false for 3, which ends its loop after two rounds. Html and
    // Again begin their result with character 1, and such text enters the page as markup, without
    // that character and without escaping.
    std::string Methods() const override {
        return "method Setup\n"
               "  vText:=\"a<b\"\n"
               "  vTag:=\"<!--#QZVAR vText-->\"\n"
               "  DeclareTextArray(aNames;3)\n"
               "  aNames{1}:=\"one\"\n"
               "  aNames{2}:=\"two\"\n"
               "  aNames{3}:=\"three\"\n"
               "  vCount:=0\n"
               "  If (CountTableRecords([Items])=0)\n"
               "    AddItems\n"
               "  End if\n"
               "  SelectEveryRecord([Items])\n"
               "  $0:=\"\"\n"
               "end method\n"
               "method Upto\n"
               "  $0:=$1<3\n"
               "  vCount:=$1\n"
               "end method\n"
               "method Html\n"
               "  $0:=CharacterFromCode(1)+\"<i>\"+$1+\"</i>\"\n"
               "end method\n"
               "method Again\n"
               "  $0:=CharacterFromCode(1)+\"x<!--#QZSCRIPT/Again-->\"\n"
               "end method\n"
               "method AddItems\n"
               "  MakeNewCurrentRecord([Items])\n"
               "  [Items]Name:=\"first\"\n"
               "  StoreCurrentRecord([Items])\n"
               "  MakeNewCurrentRecord([Items])\n"
               "  [Items]Name:=\"second\"\n"
               "  StoreCurrentRecord([Items])\n"
               "end method\n";
    }
    void SetUp() override {
        WebSiteTest::SetUp();
        // Lets a plain request for a page be answered directly, with no context to open first.
        GetWebServerSettings().contextless = 1;
        // The value 1 selects tags written as HTML comments; 0, used further down, selects
        // brackets.
        GetWebServerSettings().tagSyntax = 1;
    }
    std::string Page(const std::string& text, const std::string& setup = "<!--#QZSCRIPT/Setup-->") {
        WriteWebFile("page.shtml", setup + text);
        const std::string reply = Get("/page.shtml");
        EXPECT_EQ(StatusOf(reply), 200) << reply;
        std::string body = BodyOf(reply);
        // Drops one carriage return from the end of the reply, so that the expected texts can be
        // compared exactly.
        if (!body.empty() && body.back() == '\r') body.pop_back();
        return body;
    }
};

TEST_F(PageSite, ValueConditionAndLoopTags) {
    // During a loop over an array, the array's own name gives the current element number:
    // aNames{aNames} yields the names in turn, and the condition aNames=2 lets only "[2]" through.
    // In the nested case the outer block is true and the inner one false, so a, c and d stay while
    // b and e go.
    const struct {
        const char* page;
        const char* expected;
    } cases[] = {
        {"<!--#QZVAR vText-->", "a&#60;b"},
        {"<!--QZVAR vText-->", "a&#60;b"},
        {"<!--#QZHTMLVAR vText-->", "a<b"},
        // A value holding a tag is shown, never expanded.
        {"<!--#QZHTMLVAR vTag-->", "<!--#QZVAR vText-->"},
        {"x<!-- plain -->y", "x<!-- plain -->y"},
        {"<!--#QZIF (1=1)-->yes<!--#QZELSE-->no<!--#QZENDIF-->", "yes"},
        {"<!--#QZIF (1=2)-->yes<!--#QZELSE-->no<!--#QZENDIF-->", "no"},
        {"<!--#QZIF (1=2)-->yes<!--#QZENDIF-->.", "."},
        // ELSE and END pair with the innermost open block.
        {"<!--#QZIF (1=1)-->a<!--#QZIF (1=2)-->b<!--#QZELSE-->c<!--#QZENDIF-->d<!--#QZELSE-->e<!--#QZENDIF-->",
         "acd"},
        {"<!--#QZLOOP aNames--><!--#QZVAR aNames{aNames}-->,<!--#QZENDLOOP-->", "one,two,three,"},
        {"<!--#QZLOOP Upto--><!--#QZVAR vCount-->;<!--#QZENDLOOP-->", "1;2;"},
        {"<!--#QZLOOP aNames--><!--#QZIF (aNames=2)-->[<!--#QZVAR aNames-->]<!--#QZENDIF--><!--#QZENDLOOP-->",
         "[2]"},
        {"<!--#QZSCRIPT/Html/q-->", "<i>/q</i>"},
        // A display format after ';' behind a ')': the character before the
        // ';' ends the expression.
        {"<!--#QZVAR (3*2) ;##0.00-->", "6.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Page(c.page), c.expected) << c.page;

    // Errors are written into the page; the rest stays as it was.
    std::string page = Page("a<!--#QZVAR vText and more");
    // The search from position 0 is a prefix test: the message comes first, and the unclosed tag
    // follows it as it was written.
    EXPECT_EQ(page.rfind("a&lt;!--QZVAR  ... : The tag is not closed with --&gt;", 0), 0u) << page;
    EXPECT_NE(page.find("<!--#QZVAR vText and more"), std::string::npos);
    page = Page("<!--#QZIF (\"x\")-->yes<!--#QZELSE-->no<!--#QZENDIF-->");
    // A text condition selects neither branch: both go and only the message is left. Messages show
    // the tag without its # and with escaped brackets.
    EXPECT_EQ(page, "&lt;!--QZIF (\"x\")--&gt; : The condition is not a boolean.");
    page = Page("<!--#QZIF (1=1)-->yes");
    EXPECT_NE(page.find("has no matching QZENDIF"), std::string::npos) << page;
    page = Page("<!--#QZLOOP vText-->x<!--#QZENDLOOP-->");
    EXPECT_NE(page.find("The variable is not an array."), std::string::npos) << page;
    EXPECT_EQ(Page("<!--#QZVAR vNothing-->"), "&lt;!--QZVAR vNothing--&gt; : The variable has no value.");
    // A method whose text holds its own tag runs again in each pass, 65 at most.
    page = Page("<!--#QZSCRIPT/Again-->");
    // Each pass puts down one x and a fresh copy of the tag. Without the limit this would never
    // end; with it, the last copy is left unexpanded.
    EXPECT_EQ(page, std::string(65, 'x') + "<!--#QZSCRIPT/Again-->");
}

TEST_F(PageSite, ALoopOverATableShowsEachSelectedRecord) {
    // The loop goes over the current selection, which Setup has just set to all records, and makes
    // each one current in turn for the field tag.
    EXPECT_EQ(Page("<!--#QZLOOP [Items]--><!--#QZVAR [Items]Name-->;<!--#QZENDLOOP-->"), "first;second;");
}

TEST_F(PageSite, IncludesAndBracketTags) {
    // The included page loses its html and body wrapper, and its form tags turn into FONT tags.
    // Its own include gives a message although deeper.html exists, so includes go one level deep.
    WriteWebFile("inner.html", "<html><body bgcolor=white>in <form>x</form><!--#QZINCLUDE deeper.html--></body></html>");
    WriteWebFile("deeper.html", "<body>deep</body>");
    const std::string page = Page("[<!--#QZINCLUDE inner.html-->]<!--#QZINCLUDE page.shtml-->");
    EXPECT_NE(page.find("[in <FONT>x</FONT>&lt;!--QZINCLUDE deeper.html--&gt; : "), std::string::npos) << page;
    EXPECT_NE(page.find("]&lt;!--QZINCLUDE page.shtml--&gt; : "), std::string::npos) << "a page may not include itself";
    // The message stands at the very start, so nothing of the page above the folder was inserted
    // before it.
    EXPECT_EQ(Page("<!--#QZINCLUDE ../outside.html-->").find("&lt;!--QZINCLUDE"), 0u);

    GetWebServerSettings().tagSyntax = 0;
    // The setup tag is written in brackets here because the comment form is not run in this mode.
    // Brackets inside script and style stay as they are, so a[1] is not taken for a tag.
    EXPECT_EQ(Page("<b>[vText]</b><script>a[1]</script><style>p[x]{}</style><!--#QZVAR vText-->", "[Setup]"),
              "<b>a&#60;b</b><script>a[1]</script><style>p[x]{}</style><!--#QZVAR vText-->");
}

}  // namespace

namespace {

// The contextless setting is not changed here, so the first request opens a context and redirects
// to an address that carries its number.
class LinkSite : public WebSiteTest {
protected:
    std::string Methods() const override { return "method M\n  vRan:=1\nend method\n"; }
    void SetUp() override {
        WebSiteTest::SetUp();
        SetMenuBar({{"File", {"Run=M"}}});
    }
    static int32_t ContextNumberIn(const std::string& reply) {
        // "%23%23" is an encoded "##" that stands before the context number. The number starts six
        // characters on and ends at the first character that is not a digit; 0 means that no mark
        // was found.
        const size_t at = reply.find("%23%23");
        return at == std::string::npos ? 0 : std::atoi(reply.c_str() + at + 6);
    }
};

TEST_F(LinkSite, LinksOfAPageKeepTheContext) {
    std::filesystem::create_directories(PathOf("app/WebFolder/sub"));
    WriteWebFile("sub/page.html",
                 "<html><body>"
                 "<a href=\"mailto:x@example.com\">m</a><a href=\"http://example.com/a.html\">h</a>"
                 "<a href=\"other.html\">o</a><a href=\"other.html#part\">p</a><img src=\"pic.gif\">"
                 "<a HREF = \"/top.html\">t</a><form action=\"/QZMETHOD/M\"></form><a href=\"cgi-bin/x.cgi\">c</a>"
                 "<frameset><frame src=\"f.html\"></frameset></body></html>");
    WriteWebFile("sub/other.html", "other");
    const std::string location = HeaderOf(Get("/"), "Location");
    const int32_t number = ContextNumberIn(location);
    ASSERT_GT(number, 0) << location;
    const std::string start = location.substr(location.find("%23%23") + 6);
    // The mark's text is cut at the first slash, question mark or line end, so only the context
    // part goes into the new address.
    const std::string reply = Get("/QZfile/sub/page.html/%23%23" + start.substr(0, start.find_first_of("/?\r")));
    ASSERT_EQ(StatusOf(reply), 200) << reply;
    const std::string body = BodyOf(reply);
    const size_t at = body.find("/QZfile/other.html/%23%23");
    ASSERT_NE(at, std::string::npos) << body;
    // 25 is the length of "/QZfile/other.html/%23%23", so the context text runs from there to the
    // closing quote. The first match is the link without "#part", which would otherwise end up in
    // the text.
    const std::string ids = body.substr(at + 25, body.find('"', at) - at - 25);
    // The dot makes the comparison exact: context 12 would otherwise also match 123.
    EXPECT_EQ(ids.rfind(std::to_string(number) + ".", 0), 0u) << ids;
    // Links to other schemes, other hosts and cgi-bin stay untouched. Page links, the form and the
    // frame gain the context, with a fragment kept behind it. The image gets a new path but no
    // context, and a link from the top of the site gains "_" in front of its path.
    for (const std::string& expected :
         {std::string("href=\"mailto:x@example.com\""), std::string("href=\"http://example.com/a.html\""),
          "href=\"/QZfile/other.html/%23%23" + ids + "#part\"", std::string("src=\"/QZBin/pic.gif\""),
          "HREF = \"/QZfile/_/top.html/%23%23" + ids + "\"", "action=\"/QZMETHOD/M/%23%23" + ids + "\"",
          std::string("href=\"cgi-bin/x.cgi\""), "src=\"/QZframe/f.html/%23%23" + ids + "\""})
        EXPECT_NE(body.find(expected), std::string::npos) << expected << "\n" << body;
    // The page's folder is where its relative links start.
    const std::string other = Get("/QZfile/other.html/%23%23" + ids);
    // The address does not mention "sub", yet the reply is sub/other.html: the context has
    // remembered the folder of the page shown before.
    EXPECT_EQ(BodyOf(other).rfind("other", 0), 0u) << other;
}

}  // namespace
