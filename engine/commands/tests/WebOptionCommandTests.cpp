// The web option commands through method text: in a web process they set
// the process's own options, elsewhere the engine-wide defaults that later
// connections start from.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/web/WebServer.h"

#include "platform/toolbox/Memory.h"

#include <string>

namespace {

// Runs web option commands as method text and checks where each one leaves its value. With
// IsWebProcess set in the process's record a command works on that record's webRequest; without
// it, it works on the engine-wide settings. Tests prepare the record inside InProcess, run a line
// with RunText, then read a copy through Web() or a variable through Number(). The settings
// outlive a test, so SetUp saves them and TearDown puts them back, after clearing the web flag.
class WebOptionCommands : public CommandHarness {
protected:
    void SetUp() override {
        CommandHarness::SetUp();
        saved = GetWebServerSettings();
    }
    void TearDown() override {
        InProcess([] { CurrentProcessRecord()->webRequest.IsWebProcess = 0; });
        GetWebServerSettings() = saved;
        CommandHarness::TearDown();
    }
    WebRequestState Web() {
        WebRequestState web{};
        InProcess([&] { web = CurrentProcessRecord()->webRequest; });
        return web;
    }
    WebServerSettings saved;
};

std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST_F(WebOptionCommands, OutsideTheWebTheEngineDefaultsChange) {
    RunText("SetWebContextTimeout(0)");
    EXPECT_EQ(GetWebServerSettings().contextTimeout, kWebTimeoutNever);
    // The command takes minutes and the setting holds seconds: 5 gives 5 * 60 = 300.
    RunText("SetWebContextTimeout(5)");
    EXPECT_EQ(GetWebServerSettings().contextTimeout, 300);
    RunText("SetWebHomePage(\"start.html\")");
    EXPECT_EQ(Text(GetWebServerSettings().homePage), "start.html");
    RunText("vContext:=IsWebContextProcess");
    EXPECT_EQ(Number("vContext"), 1) << "outside the web a process counts as a context";
    RunText("vFlag:=QueryWebConnectionFlag");
    EXPECT_EQ(Number("vFlag"), 0);
}

TEST_F(WebOptionCommands, InAWebProcessItsOwnOptionsChange) {
    InProcess([] {
        WebRequestState& web = CurrentProcessRecord()->webRequest;
        web.IsWebProcess = 1;
        web.IsContextProcess = 1;
        web.ConnectionProperty = 1;
    });
    // A negative time means never, as 0 does outside the web. It lands in the process's record, so
    // the engine's default still equals the saved one further down.
    RunText("SetWebContextTimeout(-3)");
    RunText("SetWebHomePage(\"\")");
    RunText("SetWebSelectionPaging(20;4;0)");
    WebRequestState web = Web();
    EXPECT_EQ(web.ContextTimeout, kWebTimeoutNever);
    EXPECT_EQ(web.HomePage[0], 0);
    EXPECT_EQ(web.RowsPerPage, 20);
    EXPECT_EQ(web.MaxPageLinks, 4);
    EXPECT_EQ(web.LinkPictureFromEngine, 1) << "picture 0 is the engine's own";
    RunText("SetWebSelectionPaging(10;2;130)");
    web = Web();
    EXPECT_EQ(web.LinkPictureNumber, 130);
    EXPECT_EQ(web.LinkPictureFromEngine, 0);
    EXPECT_EQ(GetWebServerSettings().contextTimeout, saved.contextTimeout) << "the default stays";
    RunText("vFlag:=QueryWebConnectionFlag");
    EXPECT_EQ(Number("vFlag"), 1);
    // A context's header arrays come back empty.
    RunText("GetWebRequestHeader(aN;aV)");
    RunText("vSize:=GetArraySize(aN)+GetArraySize(aV)");
    EXPECT_EQ(Number("vSize"), 0);
}

// A web folder that cannot be resolved reports the resolver's code, so that
// a method tells a folder that is missing from a name no folder can have; a
// folder that resolves becomes the process's web folder.
TEST_F(WebOptionCommands, AnUnresolvedWebFolderReportsWhyItFailed) {
    InProcess([] {
        WebRequestState& web = CurrentProcessRecord()->webRequest;
        web.IsWebProcess = 1;
        web.IsContextProcess = 1;
    });
    // The path that resolves stands last, so the check after the loop looks at the folder it left
    // in the process.
    struct {
        const char* path;
        int16_t error;
    } cases[] = {{"no_such_folder", -120}, {"bad%00name", -43}, {"..", 0}};
    for (const auto& c : cases) {
        RunText(std::string("SetWebFolder(\"") + c.path + "\")");
        EXPECT_EQ(lastError, c.error) << c.path;
    }
    EXPECT_NE(Web().WebFolderDirectory, 0) << "the folder that resolved";
}

// A web component that tells whether connection 7 runs over SSL.
uint8_t gSecure = 0;
void SecureAnswerComponent(NetCallBlock* block) {
    // The name is a length byte of 6 and six letters. It is static because the block carries a
    // pointer to it out of this call.
    static const uint8_t kName[] = "\x06" "secure";
    if (block->call == kNetInit) {
        block->result = 0;
        block->value = 2;
        block->name = kName;
    } else if (block->call == kNetSecureQuery) {
        block->result = 0;
        block->value = block->connection == 7 ? gSecure : 0;
    }
}

TEST_F(WebOptionCommands, TheConnectionFlagIsAskedAgainWhileTheConnectionIsLinked) {
    ASSERT_TRUE(RegisterNetworkComponent(SecureAnswerComponent, nullptr));
    InProcess([] {
        WebRequestState& web = CurrentProcessRecord()->webRequest;
        web.IsWebProcess = 1;
        web.ConnectionProperty = 0;
        web.NetComponent = 1;
        web.Connection = 7;
    });
    // The record's own ConnectionProperty is 0, so the first answer of 1 can only come from the
    // component. The change to 0 then shows that the command asks again and does not keep the
    // earlier answer.
    for (uint8_t secure : {1, 0}) {
        gSecure = secure;
        RunText("vFlag:=QueryWebConnectionFlag");
        EXPECT_EQ(Number("vFlag"), secure) << "the component's answer now";
    }
    InProcess([] {
        WebRequestState& web = CurrentProcessRecord()->webRequest;
        web.NetComponent = 0;
        web.ConnectionProperty = 1;
    });
    // The component would still say 0 here, so a 1 can only be the record's ConnectionProperty.
    RunText("vFlag:=QueryWebConnectionFlag");
    EXPECT_EQ(Number("vFlag"), 1) << "unlinked: what was noted at request time";
    InProcess([] { CurrentProcessRecord()->webRequest.Connection = 0; });
    CloseAllNetworkComponents();
}

TEST_F(WebOptionCommands, ASingleRequestProcessEndsWhenItHandsOverItsReply) {
    InProcess([] {
        WebRequestState& web = CurrentProcessRecord()->webRequest;
        web.IsWebProcess = 1;
        web.IsContextProcess = 0;
    });
    // The line after the reply does not run; OK is 0 and the stop is quiet.
    RunText("SendWebText(\"<p>done</p>\");vAfter:=1");
    EXPECT_EQ(lastError, -1000);
    EXPECT_EQ(Number("vAfter"), 0);
    WebRequestState web = Web();
    EXPECT_EQ(web.ReplyIsData, 1);
    EXPECT_EQ(web.CloseContextAfterReply, 1);
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->ok, 0); });
    // The copy in web holds the same handle as the process's record, so its bytes must be read
    // before the handle is disposed below.
    ASSERT_NE(web.UrlRest, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(web.UrlRest)), 4), "BLOB");
    // The reply's handles are freed here and set to 0, so that the record is not left pointing at
    // released memory.
    InProcess([] {
        WebRequestState& own = CurrentProcessRecord()->webRequest;
        for (Handle* h : {&own.UrlRest, &own.DataReply})
            if (*h) TbxDisposeHandle(*h), *h = 0;
    });
}

} // namespace
