// Basic authorization over a real site: the users and the application's
// authentication method decide who may start a context, and a refusal is
// the 401 with the database's realm. A request that works as a context's
// user keeps every other process out meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/db/Users.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/WebSiteFixture.h"

namespace {

class AuthenticatedSite : public WebSiteTest {
protected:
    std::string Methods() const override {
        // The method's answer: bob with pw, or the known user "Admin"
        // (whose password is checked by the engine and not handed on);
        // "crash" makes it stop with an error. What it was given goes into
        // a record.
        return "method WebAuthentication\n"
               "  MakeNewCurrentRecord([Items])\n"
               "  [Items]Name:=\"[\"+$5+\"|\"+$6+\"]\"\n"
               "  StoreCurrentRecord([Items])\n"
               "  If ($5=\"crash\")\n"
               "    $0:=$5+1\n"
               "  End if\n"
               "  $0:=(($5=\"bob\") & ($6=\"pw\")) | ($5=\"Admin\")\n"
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
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"[|]", "[bob|wrong]", "[bob|pw]"}));
}

TEST_F(AuthenticatedSite, KnownUsersAreCheckedFirstAndTheMethodStillDecides) {
    SetUsers({{"Admin", "secret"}, {"bob", "pw"}});
    // A known user with the right password: the method gets no password and
    // may still refuse (bob's answer wants "pw").
    EXPECT_EQ(StatusOf(Get("/", Basic("bob:pw"))), 401);
    EXPECT_EQ(StatusOf(Get("/", Basic("Admin:secret"))), 302);
    // A wrong password never reaches the method.
    EXPECT_EQ(StatusOf(Get("/", Basic("Admin:guess"))), 401);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"[bob|]", "[Admin|]"}));
}

// A password is checked in all its characters, however long: none of its
// beginnings is taken for it (the first 15 characters were once all that
// counted, and the 31 a request keeps).
TEST_F(AuthenticatedSite, ALongPasswordIsCheckedWhole) {
    const std::string twenty = "A123456789B123456789", forty = twenty + "C123456789D123456789";
    SetUsers({{"Admin", twenty}, {"bob", forty}});
    for (const std::string& prefix : {twenty.substr(0, 15), twenty.substr(0, 19)})
        EXPECT_EQ(StatusOf(Get("/", Basic("Admin:" + prefix))), 401) << prefix;
    EXPECT_EQ(StatusOf(Get("/", Basic("Admin:" + twenty))), 302);
    // bob's method answer wants "pw": his right password reaches no one.
    SetUsers({{"Admin", forty}});
    EXPECT_EQ(StatusOf(Get("/", Basic("Admin:" + forty.substr(0, 31)))), 401);
    EXPECT_EQ(StatusOf(Get("/", Basic("Admin:" + forty))), 302);
}

TEST_F(AuthenticatedSite, UncheckedUsersReachTheMethodWithoutANameAndAnErrorRefuses) {
    GetWebServerSettings().checkUsers = 0;
    EXPECT_EQ(StatusOf(Get("/", Basic("bob:pw"))), 401) << "the method sees no name";
    GetWebServerSettings().checkUsers = 1;
    // An error in the method ends the request with the abort page.
    const std::string reply = Get("/", Basic("crash:x"));
    EXPECT_EQ(StatusOf(reply), 500) << reply;
    EXPECT_TRUE(Contexts().empty());
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"[|]", "[crash|x]"}));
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

// Without users and without an authentication method nobody checks a name:
// a browser still sending another server's credentials is served like one
// sending none, where it used to get the 401 for good.
TEST_F(ActionSite, AServerWithoutUsersIgnoresCredentials) {
    const int plain = StatusOf(Get("/"));
    EXPECT_NE(plain, 401);
    EXPECT_EQ(StatusOf(Get("/", Basic("bob:stale"))), plain);
    SetUsers({{"Admin", "secret"}});
    EXPECT_EQ(StatusOf(Get("/", Basic("bob:stale"))), 401) << "once there are users, names are checked";
}

}  // namespace

namespace {

// A network component whose writes stay pending until it has been idled
// three times, as a slow browser leaves them.
struct SlowWrites {
    std::string written;
    NetCallBlock* pending = nullptr;
    int idleCallsLeft = 0;
    int idleCalls = 0;
};
SlowWrites gSlow;

void SlowWriteComponent(NetCallBlock* block) {
    static const uint8_t kName[] = "\x04" "slow";
    switch (block->call) {
    case kNetInit:
        block->value = 2;
        block->name = kName;
        block->context = &gSlow;
        break;
    case kNetIdle:
    case kNetActivity:
        ++gSlow.idleCalls;
        if (gSlow.pending && --gSlow.idleCallsLeft <= 0) {
            gSlow.pending->result = 0;
            gSlow.pending = nullptr;
        }
        break;
    case kNetWrite:
        gSlow.written.append(reinterpret_cast<const char*>(block->buffer), size_t(block->length));
        block->result = 1;
        gSlow.pending = block;
        gSlow.idleCallsLeft = 3;
        break;
    default: break;
    }
}

// The scheduler polls the components at every step, as it does while the
// web server runs.
void IdleComponents() { IdleNetworkComponents(); }

class WebUserScopes : public ::testing::Test {
protected:
    void SetUp() override {
        gSlow = SlowWrites{};
        ASSERT_TRUE(RegisterNetworkComponent(SlowWriteComponent, nullptr));
        savedPoll_ = NetworkPollHook;
        NetworkPollHook = IdleComponents;
        savedUser_ = CurrentUser;
        StartTestScheduler();
    }
    void TearDown() override {
        ClearTestProcesses();
        NetworkPollHook = savedPoll_;
        CloseAllNetworkComponents();
        CurrentUser = savedUser_;
    }

private:
    void (*savedPoll_)() = nullptr;
    int16_t savedUser_ = 0;
};

// A connection process writes a reply on behalf of a context whose user is
// A: while that user is borrowed no other process runs, so none sees it,
// neither as its own user nor as the connection's, and the main stack does
// not run as A either; the write still completes.
TEST_F(WebUserScopes, NoOtherProcessRunsWhileARequestWorksAsTheContextsUser) {
    constexpr int16_t kContextUser = 5, kConnectionUser = 2, kOtherUser = 3;
    bool stop = false, inScope = false, done = false, ranDuringScope = false;
    int otherTurns = 0;
    int16_t status = -99;
    std::vector<int16_t> seen;
    const int16_t context = LaunchTestProcess([&] {
        CurrentUser = kContextUser;
        while (!stop) YieldProcess();
    });
    int16_t connection = 0;
    LaunchTestProcess([&] {
        CurrentUser = kOtherUser;
        while (!stop) {
            ++otherTurns;
            ranDuringScope = ranDuringScope || inScope;
            seen.push_back(CurrentUser);
            int16_t user = 0;
            if (connection) GetProcessUserInfo(connection, &user, nullptr, nullptr, nullptr);
            seen.push_back(user);
            YieldProcess();
        }
    });
    connection = LaunchTestProcess([&] {
        CurrentUser = kConnectionUser;
        YieldProcess();
        {
            WebUserScope user(context);
            EXPECT_EQ(CurrentUser, kContextUser);
            inScope = true;
            status = WriteNetConnection(9, "reply", 5, 1);
            inScope = false;
        }
        EXPECT_EQ(CurrentUser, kConnectionUser);
        done = true;
    });
    ASSERT_NE(connection, 0);
    EXPECT_TRUE(RunStepsUntil([&] {
        seen.push_back(CurrentUser);
        return done && otherTurns > 2;
    }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(gSlow.written, "reply");
    EXPECT_GE(gSlow.idleCalls, 3) << "the waiting process polled the component itself";
    EXPECT_FALSE(ranDuringScope);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kContextUser), 0);
    stop = true;
    EXPECT_TRUE(RunUntilAllEnded());
}

}  // namespace
