// The framework in the program: its host bridge talks to the engine's own
// callback entry (no engine double), as it does when the program runs.
#include "engine/services/EngineResources.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/FrameworkStartup.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/tests/FoundationTestEnvironment.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Start-up as the program makes it: the engine's resource file open, its
// resource entries registered, then the framework started on the entry.
TEST(FrameworkInTheProgram, StartUpPublishesTheEnginesResourceFileAsTheApplications) {
    std::ostringstream err;
    int16_t engineFile = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
    ASSERT_GE(engineFile, 1) << err.str();
    DisposeSystemEnvironment();
    RegisterEngineResourceEntries();
    InitFramework(PluginCallback);

    ToolboxResourceFile* application = GetAppResourceFile();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->GetFileRef(), engineFile);
    UnicodeString255 text;
    application->GetIndexedString(&text, 9003, 2);
    EXPECT_TRUE(text.EqualsText("True"));

    // A framework process runs and ends on the scheduler.
    StartTestScheduler();
    static bool ran;
    ran = false;
    UnicodeString255 name;
    name.SetFromAnsiText("bridge");
    int32_t slot = GetHostBridge()->NewProcess([] { ran = true; }, &name, 40000, false);
    EXPECT_GT(slot, 0);
    EXPECT_TRUE(RunUntilAllEnded());
    EXPECT_TRUE(ran);
    ClearTestProcesses();

    ShutdownFramework();
    // The foundation as every other test of this program finds it.
    MakeFoundationAsAtStartup();
    TbxCloseResFile(engineFile);
    ResetEngineResourceFiles();
}

} // namespace
