// Basic authorization over a real site: the users and the application's
// authentication method decide who may start a context, and a refusal is
// the 401 with the database's realm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lang/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Scheduler.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/WebSiteFixture.h"

namespace {

class AuthenticatedSite : public WebSiteTest {
protected:
    std::string Methods() const override {
        return "method WebAuthentication\n"
               "  <>vName:=$5\n"
               "  <>vPassword:=$6\n"
               "  $0:=($5=\"bob\") & ($6=\"pw\")\n"
               "end method\n";
    }
    void SetUp() override {
        WebSiteTest::SetUp();
        SetMenuBar({{"File", {"Hello=Hello"}}});
    }
};

TEST_F(AuthenticatedSite, TheMethodDecidesAndARefusalIsThe401WithTheRealm) {
    const std::string refused = Get("/");
    EXPECT_EQ(refused.rfind("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"", 0), 0u) << refused;
    EXPECT_TRUE(Contexts().empty()) << "a failed login leaves no context";
    EXPECT_EQ(StatusOf(Get("/", Basic("bob:wrong"))), 401);
    EXPECT_TRUE(Contexts().empty());
    EXPECT_EQ(StatusOf(Get("/", Basic("bob:pw"))), 302);
    EXPECT_EQ(Contexts().size(), 1u);
}

}  // namespace

namespace {

class ActionSite : public WebSiteTest {
protected:
    std::string Methods() const override {
        return "method Save\n"
               "  MakeNewCurrentRecord([Items])\n"
               "  [Items]Name:=vName\n"
               "  StoreCurrentRecord([Items])\n"
               "end method\n";
    }
};

TEST_F(ActionSite, PostedValuesBindBeforeTheActionRuns) {
    GetWebServerSettings().contextless = 1;
    const std::string reply = Post("/QZACTION/Save", "vName=widget&vIgnored=1",
                                   "Content-Type: application/x-www-form-urlencoded\r\n");
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"widget"}) << reply;
}

}  // namespace
