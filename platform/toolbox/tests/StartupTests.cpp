/*
 * Covers the startup calls, the display query and the Gestalt answers of the toolbox. Startup
 * calls append text lines to a log and the port record is kept for later reading, both held in
 * global state that each startup test resets before use. Gestalt state is separate and has its own
 * reset, TbxResetEnvironment.
 */
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ToolboxStartup, CallsAreRecordedInOrderWithTheirArguments) {
    TbxResetStartup();
    TbxStartup(512000);
    TbxEnableHeapCheck(1);
    TbxInitDialogs(0);
    TbxSetStartupFlags(0, 1);
    PortInitRecord record{};
    record.size = sizeof record;
    record.version = kPortInitVersion;
    record.flags = 1u << 20;
    record.portResourceFile = "TBXPORT.RSR";
    EXPECT_EQ(TbxOpenPortResources(&record), noErr);
    // A null record is refused and adds no line: the expected log has one OpenPortResources entry
    // for two calls.
    EXPECT_EQ(TbxOpenPortResources(nullptr), paramErr);
    Handle palette = TbxGetNewPalette(2000);
    EXPECT_NE(palette, 0u);
    TbxShutdown();
    const std::vector<std::string> expected = {
        "Startup 512000",  "EnableHeapCheck 1",
        "InitDialogs 0",   "SetStartupFlags 0 1",
        "OpenPortResources " + std::to_string(sizeof record) + " 0x102 TBXPORT.RSR",
        "GetNewPalette 2000", "Shutdown",
    };
    EXPECT_EQ(TbxStartupLog(), expected);
    // The record can still be read after TbxShutdown; it takes TbxResetStartup to drop it.
    ASSERT_NE(TbxPortInitRecord(), nullptr);
    EXPECT_EQ(TbxPortInitRecord()->flags, 1u << 20) << "the flag word comes back as it went";
    TbxDisposeHandle(palette);
    TbxResetStartup();
    EXPECT_TRUE(TbxStartupLog().empty());
    EXPECT_EQ(TbxPortInitRecord(), nullptr);
}

TEST(ToolboxStartup, TheDisplayAnswersZeroUnlessTestsSayOtherwise) {
    TbxResetStartup();
    ToolboxGlobalsTable table{244, 256, {}};
    EXPECT_EQ(TbxQueryDisplay(0, &table), 0);
    TbxSetQueryDisplayAnswer(102);
    EXPECT_EQ(TbxQueryDisplay(0, &table), 102);
    TbxResetStartup();
    EXPECT_EQ(TbxQueryDisplay(0, &table), 0);
    // The reset emptied the log, so this is the one query made since; 244 is the table's first
    // field.
    EXPECT_EQ(TbxStartupLog().back(), "QueryDisplay 0 244");
}

TEST(ToolboxStartup, GestaltAnswersTheSystemAndCanLoseTheLibraryVersion) {
    struct Case {
        FourCharCode selector;
        OSErr err;
        int32_t answer;
    } cases[] = {{MakeFourCharCode("sysv"), noErr, 0x1000},
                 {MakeFourCharCode("qdrw"), noErr, 0x0230},
                 {MakeFourCharCode("vm  "), noErr, 0},
                 {MakeFourCharCode("dllv"), noErr, 0x0100},
                 {MakeFourCharCode("qtim"), kGestaltUndefinedSelectorErr, 0}};
    for (const Case& c : cases) {
        // Starting at -1 shows that zero is really written, both for 'vm  ' and for the refused
        // 'qtim'.
        int32_t response = -1;
        EXPECT_EQ(TbxGestalt(c.selector, &response), c.err) << c.selector;
        EXPECT_EQ(response, c.answer) << c.selector;
    }
    TbxSetGestaltWithoutLibraryVersion(true);
    int32_t response = -1;
    EXPECT_EQ(TbxGestalt(MakeFourCharCode("dllv"), &response), kGestaltUndefinedSelectorErr);
    EXPECT_EQ(TbxGestalt(MakeFourCharCode("sysv"), &response), noErr);
    TbxResetEnvironment();
    EXPECT_EQ(TbxGestalt(MakeFourCharCode("dllv"), &response), noErr);
}

} // namespace
