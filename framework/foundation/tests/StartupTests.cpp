// Framework start-up and shutdown: the order of the singletons and modules,
// the engine callback reached through the bridge, and a shutdown that does
// nothing when the framework is not started.
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/FrameworkStartup.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/tests/EngineDouble.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/ViewsGlobals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Built at first use and shared by all the tests in this file, hence the clear in SetUp.
std::vector<std::string>& Steps() {
    static std::vector<std::string> steps;
    return steps;
}

// startupObserver is a plain function pointer and can carry no state, so the list is reached
// through Steps. The text is copied into a std::string and the caller's pointer is not kept.
void Record(const char* step) { Steps().push_back(step); }

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        Steps().clear();
        GetFoundationGlobals().startupObserver = &Record;
    }
    void TearDown() override {
        // Runs after a failed ASSERT too, so a started framework does not reach the next test.
        // After a test that has shut down by itself it does nothing.
        ShutdownFramework();
        GetFoundationGlobals().startupObserver = nullptr;
    }
};

TEST_F(Startup, ShutdownWithoutStartOrTwiceDoesNothing) {
    ASSERT_EQ(GetFoundationGlobals().objectHeap, nullptr);
    ShutdownFramework();
    EXPECT_TRUE(Steps().empty());
    EngineDouble engine;
    InitFramework(&EngineDouble::Entry);
    ShutdownFramework();
    // Drops the steps of the start and the first shutdown, so that an empty list speaks for the
    // second shutdown alone.
    Steps().clear();
    ShutdownFramework();
    EXPECT_TRUE(Steps().empty());
    EXPECT_EQ(GetFoundationGlobals().objectHeap, nullptr);
    EXPECT_EQ(GetHostBridge(), nullptr);
}

TEST_F(Startup, TheSingletonsAndModulesStartInOrderAndTheBridgeReachesTheCallback) {
    EngineDouble engine;
    InitFramework(&EngineDouble::Entry);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"ObjectHeap", "HandleManager", "Collation", "HostBridge",
                                                 "SystemEnvironment", "CursorManager", "TipManager",
                                                 "ClipboardTypeList", "InitGraphics", "InitMenuCommandRegistry",
                                                 "InstallMenuWindowHook", "InitTextFieldModule",
                                                 "LoadRichEditLibrary", "InitFileDialogModule",
                                                 "InitPictureServices"}));
    ASSERT_NE(GetHostBridge(), nullptr);
    ASSERT_NE(GetSystemEnvironment(), nullptr);
    EXPECT_NE(GetGraphicsGlobals().cursorManager, nullptr);
    EXPECT_NE(GetGraphicsGlobals().clipboardTypeList, nullptr);
    EXPECT_NE(GetViewsGlobals().tipManager, nullptr);
    EXPECT_NE(GetAppearance(0), nullptr);
    // The bridge read the application information at once, and a request
    // now goes to the same callback.
    EXPECT_GT(engine.calls.size(), 0u);
    // Drops the calls made during start-up; without it the count of 1 below would include them.
    engine.Forget();
    engine.On(kSelCurrentLook, [](EngineCallbackBlock& block) { block.long1.Set(3); });
    EXPECT_EQ(GetHostBridge()->GetCurrentLookIndex(), 3);
    EXPECT_EQ(engine.calls.size(), 1u);
}

TEST_F(Startup, ShutdownEndsTheModulesThenDestroysTheClipboardListFirstAndTheHeapLast) {
    EngineDouble engine;
    InitFramework(&EngineDouble::Entry);
    Steps().clear();
    ShutdownFramework();
    // The singletons go in reverse order of their start, except that the bridge goes before the
    // system environment although it also started before it. The modules end before the first
    // singleton goes, but not in strict reverse: the text fields end before the rich-edit library
    // is freed, as they also started before it. InitFileDialogModule has no counterpart here.
    EXPECT_EQ(Steps(), (std::vector<std::string>{"ShutdownPictureServices", "TermTextFieldModule",
                                                 "FreeRichEditLibrary", "UnhookMainWindow", "ShutdownMenus", "ShutdownGraphics", "~ClipboardTypeList",
                                                 "~TipManager", "~CursorManager", "~HostBridge",
                                                 "~SystemEnvironment", "~Collation", "~HandleManager",
                                                 "~ObjectHeap"}));
    EXPECT_EQ(GetFoundationGlobals().handleManager, nullptr);
    EXPECT_EQ(GetGraphicsGlobals().cursorManager, nullptr);
    EXPECT_EQ(GetViewsGlobals().tipManager, nullptr);
}

} // namespace
