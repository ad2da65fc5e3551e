// The standard alerts as the responder sees them: which form or dialog is
// shown with what text, what ends them, what they answer; and the larger
// dialog variants picked for larger main window areas.
#include "engine/services/Alerts.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const uint8_t kMessage[] = "\014Disk is full";

TEST(Alerts, FormsCarryTheMessageAndAnswerByTheCancelledFlag) {
    EngineDialogResources engine;
    // A dialog's variables live in the process that shows it.
    MakeIdleTestProcesses(1);
    MakeTestProcessCurrent(1);
    ScriptedResponder user;
    user.answers = {"bOK", "bOK", "bCancel", "", "bOK"};
    ShowAlert(kMessage);
    EXPECT_TRUE(ShowConfirmAlert(kMessage));
    EXPECT_FALSE(ShowConfirmAlert(kMessage));
    EXPECT_FALSE(ShowConfirmAlert(kMessage)) << "no answer cancels";
    EXPECT_TRUE(AskAreYouSure());
    ASSERT_EQ(user.shown.size(), 5u);
    const char* forms[] = {"attention", "daccord", "daccord", "daccord", "areyousur"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(user.shown[i].name, forms[i]) << i;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(user.shown[i].texts["mess0"], "Disk is full") << i;
    EXPECT_EQ(user.shown[4].texts.count("mess0"), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(LastAlertMessage() + 1), LastAlertMessage()[0]),
              "");
    ClearTestProcesses();
}

// A process asked to abort still sees the alert; the confirmations end
// unanswered, refused, without being shown.
TEST(Alerts, OnlyTheConfirmationsGiveWayToAnAbort) {
    EngineDialogResources engine;
    MakeIdleTestProcesses(1);
    MakeTestProcessCurrent(1);
    CurrentProcessRecord()->abort = 1;
    ScriptedResponder user;
    user.answers = {"bOK", "bOK", "bOK"};
    ShowAlert(kMessage);
    EXPECT_FALSE(ShowConfirmAlert(kMessage));
    EXPECT_FALSE(AskAreYouSure());
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].name, "attention");
    CurrentProcessRecord()->abort = 0;
    EXPECT_TRUE(ShowConfirmAlert(kMessage));
    ClearTestProcesses();
}

// The fatal-error window is dialog 999 until its item 1; it answers -9996
// and leaves it in both error globals. The start-up alert shows the message
// as its first substitution text.
TEST(Alerts, FatalErrorAndStartupDialogs) {
    EngineDialogResources engine;
    ScriptedResponder user;
    user.answers = {"3", "1", "1"};
    LastError = 0;
    gUtil.LastToolboxError = 0;
    EXPECT_EQ(ShowFatalErrorWindow(), -9996);
    EXPECT_EQ(LastError, -9996);
    EXPECT_EQ(gUtil.LastToolboxError, -9996);
    ASSERT_EQ(user.shown.size(), 2u) << "item 3 does not end it";
    EXPECT_EQ(user.shown[0].dialogId, 999);
    ShowStartupAlert(kMessage);
    ASSERT_EQ(user.shown.size(), 3u);
    EXPECT_EQ(user.shown[2].dialogId, 301);
    EXPECT_EQ(user.shown[2].texts["^0"], "Disk is full");
    EXPECT_EQ(user.shown[2].texts.count("^1"), 0u);
    TbxParamText(nullptr, nullptr, nullptr, nullptr);
    LastError = 0;
    gUtil.LastToolboxError = 0;
}

// No one answers: the headless cancel ends the fatal-error window too.
TEST(Alerts, FatalErrorWindowEndsWithoutAResponder) {
    EXPECT_EQ(ShowFatalErrorWindow(), -9996);
    LastError = 0;
    gUtil.LastToolboxError = 0;
}

TEST(Alerts, LargerAreasTakeTheLargerVariants) {
    std::string path =
        std::filesystem::temp_directory_path() / ("qz_alerts_" + std::to_string(getpid()) + ".RSR");
    TbxCreateResFile(path.c_str());
    int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GT(file, 0);
    for (int16_t id : {6301, 5302, 5401, 10001}) {
        Handle data = TbxNewHandleClear(20);
        TbxAddResource(data, MakeFourCharCode("DLOG"), id, reinterpret_cast<const uint8_t*>("\0"));
    }
    struct Case {
        int16_t id;
        int16_t right, bottom;
        int16_t expected;
    };
    for (const Case& c :
         {Case{301, 1024, 768, 6301}, Case{302, 1024, 768, 5302}, Case{301, 700, 500, 301},
          Case{302, 700, 500, 5302}, Case{302, 639, 480, 302}, Case{401, 800, 599, 5401},
          Case{5001, 1024, 768, 5001}, Case{5001, 700, 500, 5001}, Case{303, 1024, 768, 303}}) {
        Rect area{0, 0, c.bottom, c.right};
        EXPECT_EQ(ScreenSizedDialogId(c.id, area), c.expected)
            << c.id << " on " << c.right << "x" << c.bottom;
    }
    TbxCloseResFile(file);
    std::filesystem::remove(path);
}

TEST(Alerts, ReportErrorOutsideCodeStillRecordsTheError) {
    LastError = 0;
    ReportErrorInCurrentMethod(53);
    EXPECT_EQ(LastError, 53);
    LastError = 0;
}

} // namespace

namespace {

// The three alert forms are in the engine's resource file by name, with the
// message variable where the alert puts its text and the buttons that end it.
TEST(AlertForms, TheEnginesFileHoldsTheThreeForms) {
    int16_t file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(file, 0);
    struct Case {
        const char* name;
        std::vector<std::string> names;
    } cases[] = {{"\011attention", {"mess0", "bOK"}},
                 {"\007daccord", {"mess0", "bOK", "bCancel"}},
                 {"\011areyousur", {"bOK", "bCancel"}}};
    for (const Case& c : cases) {
        Handle form = TbxGetNamedResource(MakeFourCharCode("FOQZ"), reinterpret_cast<const uint8_t*>(c.name));
        ASSERT_NE(form, 0u) << c.name + 1;
        std::string bytes(reinterpret_cast<const char*>(TbxDeref(form)), size_t(TbxGetHandleSize(form)));
        for (const std::string& name : c.names)
            EXPECT_NE(bytes.find(name), std::string::npos) << c.name + 1 << " " << name;
    }
    TbxCloseResFile(file);
}

} // namespace
