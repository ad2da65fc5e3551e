// The window and service family of the callback entry, called through the
// entry itself: plug-ins by bundle, the tool bar, the progress and print
// hooks, memory handles, the real size, the web server's port and time-out,
// user and group names.
#include "engine/app/Progress.h"
#include "engine/app/ToolBar.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/tools/admin/Users.h"
#include "engine/tools/reports/Printing.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class WindowServices : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        ResetToolBarState();
    }
    void TearDown() override {
        ResetToolBarState();
        ResetProgressState();
        ClearTestProcesses();
        ResetPluginHostState();
    }
    static EngineCallbackBlock Block() {
        EngineCallbackBlock block;
        std::memset(&block, 0, sizeof block);
        return block;
    }
    static int16_t Call(int16_t selector, EngineCallbackBlock* block) {
        PluginCallback(selector, block);
        return block->result;
    }
};

bool ProgressHookStub(ToolboxEvent*, void**, const uint8_t*, int32_t*, int32_t*, int32_t*, void*) { return false; }
void PrintHookStub(ToolboxEvent*, GrafPtr*, const uint8_t*, Handle, int16_t, int16_t, int32_t, int32_t, int32_t*) {}

TEST_F(WindowServices, AnUnknownBundleGivesNoPluginAndNoData) {
    EngineCallbackBlock block = Block();
    block.long1.Set(0x7FFF4321);
    block.long2.Set(9);
    block.handle.Set(77);
    EXPECT_EQ(Call(64, &block), 0);
    EXPECT_EQ(block.long2.Get(), 0);
    EXPECT_EQ(block.handle.Get(), 0);
}

TEST_F(WindowServices, TheToolBarTurnsOverAndTellsItsState) {
    Handle menu = TbxNewMenu(2500, reinterpret_cast<const uint8_t*>("\004File"));
    TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>("\004Open"));
    TbxInsertMenu(menu, 0);
    EngineCallbackBlock block = Block();
    block.long1.Set(2);
    EXPECT_EQ(Call(179, &block), 0);
    EXPECT_NE(ToolBarWindow(), nullptr);
    EngineCallbackBlock state = Block();
    EXPECT_EQ(Call(178, &state), 0);
    EXPECT_EQ(state.long1.Get(), 1);
    EXPECT_EQ(state.long2.Get(), 30);
    block.long1.Set(2);
    EXPECT_EQ(Call(179, &block), 0);
    EXPECT_EQ(ToolBarWindow(), nullptr);
    EXPECT_EQ(Call(178, &state), 0);
    EXPECT_EQ(state.long1.Get(), 0);
    block.long1.Set(5); // nothing
    EXPECT_EQ(Call(179, &block), 0);
    EXPECT_EQ(ToolBarWindow(), nullptr);
    TbxClearMenuBar();
    TbxDisposeMenu(menu);
}

TEST_F(WindowServices, HooksAreRefusedWhileTheirDisplayRuns) {
    EngineCallbackBlock block = Block();
    // A progress window open: the progress hook is refused.
    OpenProgress(reinterpret_cast<const uint8_t*>("\004Work"), 1, 0, 0);
    block.long1.Set(1);
    block.long2.SetPointer(reinterpret_cast<void*>(&ProgressHookStub));
    EXPECT_EQ(Call(168, &block), -3);
    CloseProgress();
    EXPECT_EQ(Call(168, &block), 0);

    // A print progress running: the print hook is refused.
    gPrintJob.progressDepth = 1;
    block.long1.Set(2);
    block.long2.SetPointer(reinterpret_cast<void*>(&PrintHookStub));
    block.long3.Set(0x12345);
    EXPECT_EQ(Call(168, &block), -3);
    EXPECT_EQ(gPrintJob.hookProc, nullptr);
    gPrintJob.progressDepth = 0;
    EXPECT_EQ(Call(168, &block), 0);
    EXPECT_EQ(gPrintJob.hookProc, &PrintHookStub);
    EXPECT_EQ(gPrintJob.hookData, 0x2345);
    block.long2.Set(0); // removed
    EXPECT_EQ(Call(168, &block), 0);
    EXPECT_EQ(gPrintJob.hookProc, nullptr);

    for (int kind : {0, 3, -1}) {
        block.long1.Set(kind);
        EXPECT_EQ(Call(168, &block), -2) << kind;
    }
}

TEST_F(WindowServices, MemoryHandlesByKind) {
    EngineCallbackBlock block = Block();
    block.long1.Set(1);
    block.long2.Set(10);
    ASSERT_EQ(Call(434, &block), 0);
    Handle h = block.handle.GetHandle();
    ASSERT_TRUE(TbxIsValidHandle(h));
    EXPECT_EQ(TbxGetHandleSize(h), 10);
    block.long1.Set(3);
    block.long2.Set(40);
    EXPECT_EQ(Call(434, &block), 0);
    block.long1.Set(4);
    block.long2.Set(0);
    EXPECT_EQ(Call(434, &block), 0);
    EXPECT_EQ(block.long2.Get(), 40);
    block.long1.Set(5);
    EXPECT_EQ(Call(434, &block), 0);
    EXPECT_EQ(block.long3.GetPointer(), static_cast<void*>(TbxDeref(h)));
    EXPECT_NE(TbxHGetState(h) & kHandleLockedBit, 0);
    block.long1.Set(6);
    EXPECT_EQ(Call(434, &block), 0);
    EXPECT_EQ(TbxHGetState(h) & kHandleLockedBit, 0);
    block.long1.Set(2);
    EXPECT_EQ(Call(434, &block), 0);
    EXPECT_FALSE(TbxIsValidHandle(h));

    // No handle: the address is 0 and resizing reports it.
    EngineCallbackBlock none = Block();
    none.long1.Set(5);
    none.long3.Set(99);
    EXPECT_EQ(Call(434, &none), 0);
    EXPECT_EQ(none.long3.GetPointer(), nullptr);
    none.long1.Set(3);
    EXPECT_EQ(Call(434, &none), nilHandleErr);
}

TEST_F(WindowServices, RealSizeAndRefusedCode) {
    struct Case {
        FourCharCode code;
        int16_t result, size;
    };
    for (const Case& c : {Case{MakeFourCharCode("real"), 0, 8}, Case{MakeFourCharCode("reel"), 0, 8},
                          Case{MakeFourCharCode("pass"), -9941, 0}, Case{MakeFourCharCode("doub"), -9941, 5}}) {
        EngineCallbackBlock block = Block();
        block.shortValue = 5;
        block.longValue.Set(int32_t(c.code));
        EXPECT_EQ(Call(153, &block), c.result) << c.code;
        EXPECT_EQ(block.shortValue, c.size) << c.code;
    }
    // The engine's 'ORTh' code hook is never run.
    EngineCallbackBlock block = Block();
    EXPECT_EQ(Call(77, &block), -1);
}

TEST_F(WindowServices, WebTimeOutInSeconds) {
    ProcessRecord* process = CurrentProcessRecord();
    ASSERT_NE(process, nullptr);
    EngineCallbackBlock block = Block();
    block.long1.Set(-1);
    EXPECT_EQ(Call(177, &block), 0);
    EXPECT_EQ(block.long1.Get(), 0);
    EXPECT_EQ(block.long2.Get(), 0);
    block.long1.Set(90);
    EXPECT_EQ(Call(177, &block), 0);
    EXPECT_EQ(process->webRequest.WebTimeoutTicks, 90 * 60);
    block.long1.Set(-1);
    EXPECT_EQ(Call(177, &block), 0);
    EXPECT_EQ(block.long1.Get(), 1);
    EXPECT_EQ(block.long2.Get(), 90);
    block.long1.Set(0);
    EXPECT_EQ(Call(177, &block), 0);
    EXPECT_EQ(process->webRequest.WebTimeoutTicks, 0);
}

TEST_F(WindowServices, UserAndGroupNamesOfBothTables) {
    UserGroupTables& tables = GetUserGroupTables();
    auto user = [](const char* name) {
        Handle h = TbxNewHandleClear(112);
        TbxDeref(h)[4] = uint8_t(std::strlen(name));
        std::memcpy(TbxDeref(h) + 5, name, std::strlen(name));
        return h;
    };
    tables.users = {user("Ann"), user("Bo")};
    tables.secondUsers = {user("Cy")};
    EngineCallbackBlock block = Block();
    ASSERT_EQ(Call(112, &block), 0);
    Handle names = block.handle.GetHandle();
    ASSERT_EQ(TbxGetHandleSize(names), 3 * 32);
    EXPECT_EQ(block.long1.Get(), 2);
    EXPECT_EQ(block.long2.Get(), 1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(names));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]), "Ann");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 65), bytes[64]), "Cy");
    TbxDisposeHandle(names);
    ClearUserGroupTables();
}

TEST_F(WindowServices, APluginWindowBecomesTheCurrentPort) {
    Rect bounds{50, 60, 150, 260};
    EngineCallbackBlock block = Block();
    block.long1.SetPointer(&bounds);
    block.long3.Set(1);
    block.long4.Set(77);
    block.text[0] = 4;
    std::memcpy(block.text + 1, "Area", 4);
    ASSERT_EQ(Call(379, &block), 0);
    auto* window = static_cast<WindowPtr>(block.handle.GetPointer());
    ASSERT_NE(window, nullptr);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    EXPECT_EQ(port, window);
    EXPECT_EQ(window->portRect.right - window->portRect.left, 200);
    EXPECT_EQ(TbxGetWRefCon(window), 77);
    TbxDisposeWindow(window);
    EngineCallbackBlock none = Block();
    EXPECT_EQ(Call(379, &none), -1) << "no bounds";
}

} // namespace
