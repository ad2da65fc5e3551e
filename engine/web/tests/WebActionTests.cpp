// URL actions, users and posted data over a real site: what a context is
// asked through its URLs, who may ask, and what posted items bind to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/db/CurrentRecords.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Errors.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/WebActions.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebServer.h"
#include "engine/tools/debugger/Explorer.h"
#include "engine/web/tests/WebSiteFixture.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

namespace {

// A picture whose image opcode holds a small JPEG: sent as that JPEG.
std::string JpegPicture(const std::string& tag) {
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + tag;
    std::string pict(10, '\0');
    pict[7] = 10, pict[9] = 10;
    pict += std::string("\x00\x11\x02\xFF\x0C\x00", 6) + std::string(24, '\0') + std::string("\x00\x1E", 2);
    const uint32_t declared = uint32_t(84 + jpeg.size());
    pict += std::string("\x82\x00", 2);
    for (int shift : {24, 16, 8, 0}) pict += char(declared >> shift);
    return pict + std::string(84, '\x11') + jpeg + std::string("\x00\xFF", 2);
}

int32_t ContextNumberIn(const std::string& reply) {
    const size_t at = reply.find("%23%23");
    return at == std::string::npos ? 0 : std::atoi(reply.c_str() + at + 6);
}

class ActionsSite : public WebSiteTest {
protected:
    std::string Methods() const override {
        return "method WebConnection\n"
               "  vPhoto:=\"not a picture\"\n"
               "  vCompiled:=\"\"\n"
               "  If ($1=\"/QZCGI/x\")\n"
               "    MakeNewCurrentRecord([Items])\n"
               "    [Items]Name:=\"cgi \"+vName\n"
               "    StoreCurrentRecord([Items])\n"
               "  End if\n"
               "end method\n"
               "method M\n"
               "  vRan:=vCompiled+vName\n"
               "end method\n"
               "method COMPILER_WEB\n"
               "  vCompiled:=\"c-\"\n"
               "end method\n"
               "method Save\n"
               "  MakeNewCurrentRecord([Items])\n"
               "  [Items]Name:=vCompiled+vName\n"
               "  StoreCurrentRecord([Items])\n"
               "end method\n";
    }
    void SetUp() override {
        WebSiteTest::SetUp();
        SetMenuBar({{"File", {"Run=M"}}});
    }
    // A context started at "/" and its number.
    int32_t StartContext(const std::string& credentials = "") {
        return ContextNumberIn(HeaderOf(Get("/", credentials), "Location"));
    }
    std::string Ids(int32_t number, int page) { return "/%23%23" + std::to_string(number) + "." + std::to_string(page); }
    // A method's access group, as the structure editor sets it.
    static void SetMethodGroup(const char* name, int16_t group) {
        uint8_t p[32] = {uint8_t(std::strlen(name))};
        std::memcpy(p + 1, name, p[0]);
        const int16_t position = FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), p);
        ASSERT_GT(position, 0);
        std::memcpy(TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1) + kMethodGroupOffset,
                    &group, 2);
    }
};

TEST_F(ActionsSite, DisplaySelectionPagesMoveTheFirstRow) {
    const int32_t number = StartContext();
    ProcessRecord* context = LiveWebContext(FindProcessByContextNumber(number));
    ASSERT_NE(context, nullptr);
    context->webRequest.RowsPerPage = 20;
    Get("/QZDisplaySel/3" + Ids(number, 0));
    EXPECT_EQ(context->webRequest.FirstRowIndex, 40);
    Get("/QZDisplaySel/0" + Ids(number, 1));
    EXPECT_EQ(context->webRequest.FirstRowIndex, 40) << "page 0 changes nothing";
}

TEST_F(ActionsSite, PicturesOfResourcesOfTheLibraryAndOfFields) {
    // A picture of the library, by the number before the suffix, no
    // context needed (until the GIF writer exists, a picture that holds no
    // JPEG goes as an empty GIF).
    std::string reply = Get("/QZImg/QZstatic/996.gif");
    EXPECT_EQ(StatusOf(reply), 200) << reply;
    EXPECT_NE(reply.find("Content-type: image/gif"), std::string::npos) << reply;
    // The engine's own picture, no context needed.
    reply = Get("/QZImg/QZtrueres/996");
    EXPECT_EQ(StatusOf(reply), 200) << reply;
    EXPECT_NE(reply.find("Content-type: image/gif"), std::string::npos);
    // A field's picture of a stored record, by table, field and record.
    const std::string photo = JpegPicture("record photo");
    ASSERT_TRUE(InProcess([&] {
        LoadCurrentRecord(-3, 1, 0, 0);
        TableContext* table = GetTableContext(1);
        Handle data = TbxNewHandle(int32_t(photo.size()));
        std::memcpy(TbxDeref(data), photo.data(), photo.size());
        TypedValue value{};
        value.type = 3;
        const int16_t length = int16_t(photo.size());
        std::memcpy(value.payload, &length, 2);
        std::memcpy(value.payload + 2, &data, sizeof data);
        SetFieldValue(GetTableDefinition(1), table->recordBuffer, 3, &value);
        SaveCurrentRecord(1, 1);
        UnloadCurrentRecord(1);
    }));
    const int32_t number = StartContext();
    reply = Get("/QZimg/QZfield-1-3*0" + Ids(number, 0));
    EXPECT_NE(reply.find("Content-type: image/jpeg"), std::string::npos) << reply;
    EXPECT_NE(reply.find("record photo"), std::string::npos);
    reply = Get("/QZImgField/1.3.0-99");
    EXPECT_NE(reply.find("record photo"), std::string::npos) << reply;
    EXPECT_EQ(StatusOf(Get("/QZImgField/1.2.0-99")), 404) << "not a picture field";
    EXPECT_EQ(StatusOf(Get("/QZImgField/9.3.0-99")), 404) << "no such table";
    // A variable that holds no picture: the empty picture.
    reply = Get("/QZimg/QZvar.vPhoto" + Ids(number, 0));
    EXPECT_NE(reply.find("Content-Length: 0\r\n\r\n"), std::string::npos) << reply;
}

TEST_F(ActionsSite, UsersAndTheirPasswords) {
    SetUsers({{"Admin", "secret"}, {"bob", "pw"}});
    GetWebServerState().failedPasswords = 0;
    EXPECT_EQ(StatusOf(Get("/", Basic("bob:nope"))), 401);
    EXPECT_EQ(GetWebServerState().failedPasswords, 1) << "one failed check counted";
    EXPECT_TRUE(Contexts().empty());
    // Names compare without case, passwords exactly.
    EXPECT_EQ(StatusOf(Get("/", Basic("BOB:pw"))), 302);
    EXPECT_EQ(StatusOf(Get("/", Basic("bob:PW"))), 401);
    // A user not in the tables and no authentication method: refused.
    EXPECT_EQ(StatusOf(Get("/", Basic("eve:pw"))), 401);
    // A context bound to bob serves only bob's requests: another user's
    // request with its number names no context and starts its own.
    const std::string start = Get("/", Basic("bob:pw"));
    const int32_t number = ContextNumberIn(HeaderOf(start, "Location"));
    ASSERT_GT(number, 0);
    const size_t before = Contexts().size();
    const std::string other = Get("/QZHome" + Ids(number, 0), Basic("Admin:secret"));
    EXPECT_EQ(Contexts().size(), before + 1) << other;
    const std::string noCredentials = Get("/QZHome" + Ids(number, 0));
    EXPECT_EQ(StatusOf(noCredentials), 401) << "a new context for a request without them";
    EXPECT_EQ(StatusOf(Get("/QZHome" + Ids(number, 0), Basic("bob:pw"))), 200);
    // The statistics pages want user 1 or 2 with their password.
    EXPECT_EQ(StatusOf(Get("/QZSTATS")), 401);
    EXPECT_EQ(StatusOf(Get("/QZSTATS", Basic("admin:secret"))), 200);
    EXPECT_EQ(StatusOf(Get("/qzstats", Basic("Admin:wrong"))), 401);
}

TEST_F(ActionsSite, CompilerWebRunsBeforeTheItemsBindAndTheAction) {
    GetWebServerSettings().contextless = 1;
    EXPECT_EQ(StatusOf(Post("/QZACTION/Save", "vName=lamp", "")), 404) << "the method named no reply";
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"c-lamp"}) << "COMPILER_WEB ran first";
    // An action method outside the user's group is not found.
    SetUsers({{"Admin", "secret"}, {"bob", "pw"}});
    SetMethodGroup("Save", 5);
    EXPECT_EQ(StatusOf(Post("/QZACTION/Save", "vName=chair", Basic("bob:pw"))), 404);
    EXPECT_EQ(StoredNames().size(), 1u);
}

TEST_F(ActionsSite, CompilerWebIsSkippedForAUserOutsideItsGroup) {
    SetUsers({{"Admin", "secret"}, {"bob", "pw"}});
    const int32_t number = StartContext(Basic("bob:pw"));
    ASSERT_GT(number, 0);
    // A method URL binds the query's items in the context: COMPILER_WEB runs
    // first, for the context's user.
    const int16_t context = int16_t(FindProcessByContextNumber(number));
    Get("/QZMethod/M" + Ids(number, 0) + "?vName=x", Basic("bob:pw"));
    EXPECT_EQ(VariableText(context, "vRan"), "c-x");
    // A method URL's page is 0: a context takes one method URL per page.
    SetMethodGroup("COMPILER_WEB", 5);
    const int32_t next = StartContext(Basic("bob:pw"));
    Get("/QZMethod/M" + Ids(next, 0) + "?vName=y", Basic("bob:pw"));
    EXPECT_EQ(VariableText(int16_t(FindProcessByContextNumber(next)), "vRan"), "y") << "bob is outside its group";
}

TEST_F(ActionsSite, AFormPostToQZCgiStartsAContext) {
    // Served without a context process: the context runs in the
    // connection, its web connection method seeing the bound items.
    const std::string reply = Post("/QZCGI/x", "vName=form", "");
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"cgi form"}) << reply;
    EXPECT_TRUE(Contexts().empty());
}

TEST_F(ActionsSite, RelayedPagesComeOnlyFromThisMachineWithTheSetting) {
    const std::string header = "GET /page?vName=relayed HTTP/1.0\r\nHost: x\r\n\r\n";
    const std::string page = "<HTML>relayed page</HTML>";
    const std::string body = std::to_string(header.size()) + "\t0\t" + std::to_string(page.size()) + "\t" + header + page;
    EXPECT_EQ(StatusOf(Post("/QZSSI", body)), 403) << "without the setting";
    GetWebServerSettings().relayPages = 1;
    const std::string reply = Post("/QZSSI", body);
    EXPECT_EQ(StatusOf(reply), 200) << reply;
    EXPECT_NE(reply.find("<HTML>relayed page</HTML>"), std::string::npos);
    // Lengths that do not add up, and lengths near 2^31.
    for (const std::string& bad : std::vector<std::string>{std::to_string(header.size() + 1) + "\t0\t" + std::to_string(page.size()) + "\t" + header + page,
          "2147483647\t2147483647\t2\t" + header + page, "10\t-1\t3\tabcdefghij", "0\t0\t3\tabc",
          std::to_string(header.size()) + "\t0\t4294967296\t" + header + page})
        EXPECT_EQ(StatusOf(Post("/QZSSI", bad)), 403) << bad;
    EXPECT_EQ(StatusOf(Get("/QZSSI/page")), 403) << "a GET may not relay";
}

TEST_F(ActionsSite, AContextlessSiteRunsTheConnectionMethodInline) {
    GetWebServerSettings().contextless = 1;
    const std::string reply = Get("/missing.html");
    EXPECT_EQ(StatusOf(reply), 404);
    EXPECT_TRUE(Contexts().empty()) << "no context process, no number";
}

TEST_F(ActionsSite, TwoConnectionsForwardingToOneContextTakeTurns) {
    const int32_t number = StartContext();
    const int16_t context = int16_t(FindProcessByContextNumber(number));
    ASSERT_GT(context, 0);
    // Two processes of the web server claim the context: the second waits
    // until the first gives it back.
    std::vector<std::string> order;
    bool done[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        LaunchTestProcess([&, i] {
            CurrentProcessRecord()->webRequest.IsWebProcess = 1;
            const int32_t claimed = ClaimSessionProcess(context);
            order.push_back(std::to_string(i) + (claimed == 1 ? " took" : " failed"));
            for (int k = 0; k < 5; ++k) YieldProcess();
            order.push_back(std::to_string(i) + " gave back");
            ReleaseSessionProcess(context);
            done[i] = true;
        });
    }
    EXPECT_TRUE(StepUntil([&] { return done[0] && done[1]; }));
    EXPECT_EQ(order, (std::vector<std::string>{"0 took", "0 gave back", "1 took", "1 gave back"}));
}

TEST_F(ActionsSite, EveryConnectionWaitingOnAContextIsWokenInTurn) {
    const int32_t number = StartContext();
    const int16_t context = int16_t(FindProcessByContextNumber(number));
    ASSERT_GT(context, 0);
    // Three claimants at once: each giving back wakes every one still
    // waiting, so none is left to notice it only at its recheck a second
    // later.
    std::vector<std::string> order;
    bool done[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        LaunchTestProcess([&, i] {
            CurrentProcessRecord()->webRequest.IsWebProcess = 1;
            const int32_t claimed = ClaimSessionProcess(context);
            order.push_back(std::to_string(i) + (claimed == 1 ? " took" : " failed"));
            for (int k = 0; k < 5; ++k) YieldProcess();
            order.push_back(std::to_string(i) + " gave back");
            ReleaseSessionProcess(context);
            done[i] = true;
        });
    }
    const uint32_t start = TbxTickCount();
    EXPECT_TRUE(StepUntil([&] { return done[0] && done[1] && done[2]; }));
    EXPECT_EQ(order, (std::vector<std::string>{"0 took", "0 gave back", "1 took", "1 gave back", "2 took",
                                               "2 gave back"}));
    EXPECT_LT(TbxTickCount() - start, 60u) << "a waiter was left for its recheck";
}

TEST_F(ActionsSite, AProcessAContextCreatesBecomesASecondWindow) {
    const int32_t number = StartContext();
    const int16_t context = int16_t(FindProcessByContextNumber(number));
    ASSERT_GT(context, 0);
    ProcessRecord* creator = GetProcessRecord(context);
    // What the context's method does when it starts a process: the process
    // command's creation, made here in the context's state.
    int32_t second = 0;
    {
        const int16_t saved = CurrentProcessNumber;
        ProcessRecord* savedRecord = gScheduler.currentRecord;
        CurrentProcessNumber = context;
        gScheduler.currentRecord = creator;
        second = PrepareApplicationWebContext();
        CurrentProcessNumber = saved;
        gScheduler.currentRecord = savedRecord;
    }
    EXPECT_GT(second, 0);
    EXPECT_NE(second, number);
    EXPECT_EQ(creator->webRequest.SecondWindowPending, 1);
    EXPECT_EQ(creator->webRequest.SecondWindowProcess, second);
    // The context's next page opens the second window on "/QZProcess/".
    const std::string page = Get("/QZHome" + Ids(number, 0));
    EXPECT_NE(page.find("sx = \"/QZProcess/%23%23" + std::to_string(second) + "\""), std::string::npos) << page;
    EXPECT_NE(page.find("<BODY onload=\"loadtwo();\""), std::string::npos);
    EXPECT_EQ(creator->webRequest.SecondWindowPending, 0) << "once";
}

TEST_F(ActionsSite, TheSecondWindowStartsTheContextTheApplicationMade) {
    // The body of a process a context made (as the language process body
    // runs it): it waits for the browser's second window, runs its method,
    // then serves as a context.
    const int32_t number = 987654;
    bool ran = false, began = false, ended = false;
    LaunchTestProcess([&] {
        began = BeginApplicationWebContext(number);
        ran = began;
        EndApplicationWebContext();
        ended = true;
    });
    for (int i = 0; i < 20; ++i) ScheduleProcesses(1);
    EXPECT_FALSE(ran) << "the method waits for the window";
    EXPECT_GT(FindProcessByContextNumber(number), 0);
    const std::string reply = Get("/QZProcess/%23%23" + std::to_string(number));
    EXPECT_TRUE(ran);
    // Its method showed nothing: the window closes and the context ends.
    EXPECT_NE(reply.find("<BODY onload=\"window.close();\">"), std::string::npos) << reply;
    EXPECT_TRUE(StepUntil([&] { return ended; }, 200));
    EXPECT_EQ(FindProcessByContextNumber(number), 0);
}

TEST_F(ActionsSite, QZProcessEndsAnIdleContextAndClosesItsWindow) {
    const int32_t number = StartContext();
    const int16_t context = int16_t(FindProcessByContextNumber(number));
    ASSERT_GT(context, 0);
    // While the context shows a form, nothing changes and nothing is sent
    // from here (the form's page is the reply).
    FormState form{};
    form.tableNumber = 1;
    ProcessEntryAt(context)->globals.formContext = &form;
    Get("/QZProcess" + Ids(number, 0));
    EXPECT_EQ(FindProcessByContextNumber(number), context);
    ProcessEntryAt(context)->globals.formContext = nullptr;
    const std::string reply = Get("/QZProcess" + Ids(number, 0));
    EXPECT_NE(reply.find("<BODY onload=\"window.close();\">"), std::string::npos) << reply;
    EXPECT_TRUE(StepUntil([&] { return FindProcessByContextNumber(number) == 0; }, 200));
}

TEST_F(ActionsSite, RefusedRequestsLeaveNothingBehind) {
    SetUsers({{"Admin", "secret"}});
    const int32_t number = StartContext(Basic("Admin:secret"));
    ASSERT_GT(number, 0);
    GetWebServerSettings().relayPages = 1;
    const int32_t handles = TbxLiveHandleCount();
    const size_t contexts = Contexts().size();
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"no credentials", "GET / HTTP/1.0\r\n\r\n", 401},
        {"wrong credentials for the context",
         "GET /QZMethod/M" + Ids(number, 0) + " HTTP/1.0\r\n" + Basic("Admin:guess") + "\r\n", 401},
        {"an unresolvable variable",
         "GET /QZimg/QZvar.nothere" + Ids(number, 0) + " HTTP/1.0\r\n" + Basic("Admin:secret") + "\r\n", 200},
        {"a missing method", "GET /QZMethod/Nothing" + Ids(number, 0) + " HTTP/1.0\r\n" + Basic("Admin:secret") + "\r\n",
         404},
        {"a relayed page that does not add up", "POST /QZSSI HTTP/1.0\r\nContent-Length: 9\r\n\r\n9\t0\t9\tabc", 403},
    };
    for (const Case& c : cases) {
        const std::string reply = Ask(c.request);
        EXPECT_EQ(StatusOf(reply), c.status) << c.what << "\n" << reply;
    }
    EXPECT_TRUE(StoredNames().empty());
    // The missing method ended its context (a failed request does); no
    // other context was left.
    EXPECT_LE(Contexts().size(), contexts);
    for (int i = 0; i < 50; ++i) ScheduleProcesses(1);
    EXPECT_LE(TbxLiveHandleCount(), handles) << "every handle a refused request made is gone";
}

}  // namespace
