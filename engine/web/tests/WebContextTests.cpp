// Web contexts over a real site: a browser's first request starts a context
// that authenticates the user and runs the web connection method; its URLs
// carry the context's number; a context ends when idle past its time-out;
// the URL actions hand requests to it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/WebSiteFixture.h"
#include "platform/screen/TickClock.h"

namespace {

// Unlike a single-request process, a context outlives its reply. The methods therefore leave marks
// in process variables, and the tests read these from the context's process with VariableText once
// the reply is in.
class WebContextSite : public WebSiteTest {
protected:
    // M keeps its first parameter in vRest, so a test can see what part of the URL reached it.
    // Posted reads vName and vOther, which nothing here sets: they exist only if the posted items
    // were bound before the method ran.
    std::string Methods() const override {
        return "method WebConnection\n"
               "  vConnected:=1\n"
               "  vUser:=$5\n"
               "end method\n"
               "method M\n"
               "  vRan:=\"yes\"\n"
               "  vRest:=$1\n"
               "end method\n"
               "method Hello\n"
               "  vHello:=\"!\"\n"
               "end method\n"
               "method Posted\n"
               "  vPosted:=vName+\"/\"+vOther\n"
               "end method\n";
    }
    void SetUp() override {
        WebSiteTest::SetUp();
        // An item is written as its title, "=" and its method. A leading "*" makes it open in a
        // new window, and a leading "-" disables it, as the test with seven menus shows.
        SetMenuBar({{"File", {"Hello=Hello", "*New=M"}}});
    }
    // The context of a reply's Location, and its page.
    static int32_t ContextNumberIn(const std::string& location) {
        // "%23%23" is "##" in URL encoding and six characters long, hence the + 6. atoi stops at
        // the point before the page number: "/QZHome/%23%2312.0" gives 12. A location without the
        // mark gives 0, which no context has.
        const size_t at = location.find("%23%23");
        return at == std::string::npos ? 0 : std::atoi(location.c_str() + at + 6);
    }
    // A number that names no context gives 0, so callers check for a result above 0 before they
    // read variables.
    static int16_t ProcessOf(int32_t number) { return int16_t(FindProcessByContextNumber(number)); }
};

TEST_F(WebContextSite, ARootRequestStartsAContextAndSendsTheBrowserHome) {
    const std::string reply = Get("/");
    ASSERT_EQ(StatusOf(reply), 302) << reply;
    const std::string location = HeaderOf(reply, "Location");
    EXPECT_EQ(location.rfind("/QZHome/%23%23", 0), 0u) << location;
    const int32_t number = ContextNumberIn(location);
    ASSERT_GT(number, 0);
    // The number is followed by a point and the page number, which is 0 for a new context.
    EXPECT_NE(location.find("%23%23" + std::to_string(number) + ".0"), std::string::npos) << location;
    const int16_t context = ProcessOf(number);
    ASSERT_GT(context, 0) << "the context lives on after the reply";
    EXPECT_EQ(VariableText(context, "vConnected"), "1") << "the web connection method ran in the context";
    // The browser follows: the menu bar page of the context.
    const std::string home = Get(location);
    EXPECT_EQ(StatusOf(home), 200) << home;
    EXPECT_NE(home.find("<TITLE>Menu Bar 1</TITLE>"), std::string::npos);
    // 1-1-1 stands for bar, menu and item, each counted from 1. The link carries the number of the
    // same context, so a click comes back to it.
    EXPECT_NE(home.find("/QZmenu/1-1-1/%23%23" + std::to_string(number) + ".0\">Hello</A>"), std::string::npos)
        << home;
    // Following the redirection must find the context again and not start a second one.
    EXPECT_EQ(Contexts().size(), 1u);
}

TEST_F(WebContextSite, AMethodUrlRunsTheMethodInItsContext) {
    const std::string first = Get("/QZMethod/M/a/b");
    ASSERT_EQ(StatusOf(first), 302) << first;
    const std::string location = HeaderOf(first, "Location");
    // The redirection repeats the URL that was asked for, with the context's mark at its end.
    // Nothing of "/a/b" may be lost here, since the method gets it only from the second request.
    EXPECT_EQ(location.rfind("/QZMethod/M/a/b/%23%23", 0), 0u) << location;
    const int16_t context = ProcessOf(ContextNumberIn(location));
    ASSERT_GT(context, 0);
    const std::string second = Get(location);
    EXPECT_EQ(StatusOf(second), 200) << second;
    EXPECT_EQ(VariableText(context, "vRan"), "yes");
    // The rest keeps its leading slash, and the context's mark is taken off.
    EXPECT_EQ(VariableText(context, "vRest"), "/a/b");
    // The same page number again (the Back button): page 44.
    const std::string again = Get(location);
    // The status is 200 for a page out of step too, so only the text of the page tells the two
    // cases apart.
    EXPECT_EQ(StatusOf(again), 200);
    EXPECT_NE(again.find("out of step"), std::string::npos) << again;
}

TEST_F(WebContextSite, AMethodUrlWithoutARestGivesAnUndefinedValue) {
    const std::string location = HeaderOf(Get("/QZMethod/M"), "Location");
    const int16_t context = ProcessOf(ContextNumberIn(location));
    ASSERT_GT(context, 0);
    EXPECT_EQ(StatusOf(Get(location)), 200);
    // This shows that M ran. Without it, an empty vRest could also mean that the method was never
    // started.
    EXPECT_EQ(VariableText(context, "vRan"), "yes");
    EXPECT_EQ(VariableText(context, "vRest"), "");
}

TEST_F(WebContextSite, AMethodUrlNamingAContextThatIsGoneStartsANewOne) {
    // The mark stands here as a plain "##", not URL-encoded. Nothing in this test has started a
    // context before, so 123 names none.
    const std::string reply = Get("/QZMethod/M##123.4");
    ASSERT_EQ(StatusOf(reply), 302) << reply;
    const int32_t number = ContextNumberIn(HeaderOf(reply, "Location"));
    EXPECT_GT(number, 0);
    EXPECT_NE(number, 123);
}

TEST_F(WebContextSite, ContextsNeverShareANumberAndEndWhenIdle) {
    GetWebServerSettings().contextTimeout = 600;
    std::set<int32_t> numbers;
    // The set drops duplicates, so four numbers in it mean that all four differ. A reply without a
    // context would add 0, and a single 0 would still leave four different numbers; the check on
    // count(0) rules that out.
    for (int i = 0; i < 4; ++i) numbers.insert(ContextNumberIn(HeaderOf(Get("/"), "Location")));
    EXPECT_EQ(numbers.size(), 4u);
    EXPECT_EQ(numbers.count(0), 0u);
    EXPECT_EQ(Contexts().size(), 4u);
    // Idle past the time-out: they end, and their numbers name nothing.
    EXPECT_TRUE(StepUntil([&] { return Contexts().empty(); }, 2000));
    for (int32_t n : numbers) EXPECT_EQ(FindProcessByContextNumber(n), 0);
}

TEST_F(WebContextSite, TheLargestTimeOutKeepsAContext) {
    GetWebServerSettings().contextTimeout = kWebTimeoutNever;
    Get("/");
    // At sixty ticks a second this jump is about 19 days. The passes that follow give the context
    // its turns to notice the time.
    ClockAdvanceTicks(100000000);
    for (int i = 0; i < 50; ++i) ScheduleProcesses(1);
    EXPECT_EQ(Contexts().size(), 1u);
}

TEST_F(WebContextSite, AMenuItemRunsItsMethodInTheContext) {
    const std::string location = HeaderOf(Get("/"), "Location");
    const int32_t number = ContextNumberIn(location);
    const int16_t context = ProcessOf(number);
    ASSERT_GT(context, 0);
    // The page number is 0 because the context has answered nothing since its redirection. The
    // next request uses .1, since a page number sent a second time is out of step.
    const std::string page = Get("/QZmenu/1-1-1/%23%23" + std::to_string(number) + ".0");
    EXPECT_EQ(StatusOf(page), 200) << page;
    EXPECT_EQ(VariableText(context, "vHello"), "!");
    // A menu that the bar does not have does nothing.
    Get("/QZmenu/1-2-3/%23%23" + std::to_string(number) + ".1");
    EXPECT_EQ(VariableText(context, "vHello"), "!");
}

TEST_F(WebContextSite, SevenMenusGoInRowsOfFive) {
    SetMenuBar({{"A", {"a=Hello"}}, {"B", {"b=Hello"}}, {"C", {"c=Hello"}}, {"D", {"d=Hello"}}, {"E", {"e=Hello"}},
                {"F", {"f=Hello"}}, {"G", {"-g=Hello", "*h=M"}}});
    const std::string page = Get(HeaderOf(Get("/"), "Location"));
    ASSERT_EQ(StatusOf(page), 200) << page;
    // Each further row of menus starts with a break and a new table, so the page is cut there.
    // Were there one row only, find would give npos, firstRow would take the whole page and
    // secondRow would be empty.
    const std::string firstRow = page.substr(0, page.find("<BR>\r\n<TABLE"));
    const std::string secondRow = page.substr(firstRow.size());
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(firstRow, "<TD NOWRAP WIDTH=\"20%\""), 10u) << "five titles and five item cells";
    // Seven menus leave 7 - 5 = 2 for the second row. The first keeps its 20% and the last takes
    // the remaining 80%, once in the titles and once in the item cells, so both rows are equally
    // wide.
    EXPECT_EQ(count(secondRow, "<TD NOWRAP WIDTH=\"20%\""), 2u);
    EXPECT_EQ(count(secondRow, "<TD NOWRAP WIDTH=\"80%\""), 2u);
    // A disabled item is grey; a new-window item opens its method alone.
    EXPECT_NE(secondRow.find("<FONT COLOR=\"#777777\"><B>&nbsp;</B>g   </FONT>"), std::string::npos) << secondRow;
    // The link has no context number, unlike those of ordinary items.
    EXPECT_NE(secondRow.find("<A Href=\"/QZMETHOD/M\" Target=\"_blank\">h</A>"), std::string::npos) << secondRow;
}

TEST_F(WebContextSite, APostToAContextBindsItsItemsThereAndRunsTheMethod) {
    const std::string location = HeaderOf(Get("/"), "Location");
    const int32_t number = ContextNumberIn(location);
    const int16_t context = ProcessOf(number);
    ASSERT_GT(context, 0);
    // The keyword is in lower case here, and must be recognised all the same.
    const std::string reply =
        Post("/qzmethod/Posted/%23%23" + std::to_string(number) + ".0", "vName=a%2Bb&vOther=c+d",
             "Content-Type: application/x-www-form-urlencoded\r\n");
    EXPECT_EQ(StatusOf(reply), 200) << reply;
    // "a%2Bb" gives "a+b" and "c+d" gives "c d". Plus signs must become spaces before the %-codes
    // are decoded; the other way round, the decoded plus would turn into a space as well.
    EXPECT_EQ(VariableText(context, "vPosted"), "a+b/c d");
}

}  // namespace
