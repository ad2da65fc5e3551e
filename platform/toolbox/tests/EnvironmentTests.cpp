/*
 * Checks the settings, screen device and font tables that the toolbox keeps for the whole process.
 * As this state outlives a test, the tests on settings and devices reset what they touch. The main
 * window record ties two parts together: it is read as an option but comes into being when the
 * startup record is handed over, and goes when startup is reset.
 */
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ToolboxEnvironment, SettingsBeepsAndOptions) {
    TbxResetEnvironment();
    EXPECT_EQ(TbxGetDblTime(), 30u);
    EXPECT_EQ(TbxGetProcessInterval(), 30);
    TbxSysBeep(8);
    TbxSysBeep(0);
    EXPECT_EQ(TbxSysBeepCount(), 2);
    // The first argument chooses between setting (1) and reading (0). Either way the value held
    // before the call is returned, so the first set gives 0 and the set to 5 gives 2.
    EXPECT_EQ(TbxSetOption(1, 31, 2), 0);
    EXPECT_EQ(TbxSetOption(0, 31, 0), 2);
    EXPECT_EQ(TbxSetOption(1, 31, 5), 2);
    EXPECT_EQ(TbxSetOption(1, kOptionMainWindowRecord, 1234), 0);
    EXPECT_EQ(TbxSetOption(0, kOptionMainWindowRecord, 0), 0); // no main window record yet
    // Once the shell hands its frame over, the record names the frame and
    // the instance; it stays the library's, whatever a caller sets.
    int frame = 0, instance = 0;
    PortInitRecord record{};
    record.size = sizeof record;
    record.frameWindow = &frame;
    record.instance = &instance;
    TbxOpenPortResources(&record);
    auto* main = reinterpret_cast<TbxMainWindowRecord*>(TbxSetOption(0, kOptionMainWindowRecord, 0));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->window, &frame);
    EXPECT_EQ(main->instance, &instance);
    // The attempt to set it returns the record, and the read after it shows that 1234 was not
    // stored.
    EXPECT_EQ(TbxSetOption(1, kOptionMainWindowRecord, 1234), reinterpret_cast<intptr_t>(main));
    EXPECT_EQ(TbxSetOption(0, kOptionMainWindowRecord, 0), reinterpret_cast<intptr_t>(main));
    TbxResetStartup();
    // After this reset the pointer in main must not be used again.
    EXPECT_EQ(TbxSetOption(0, kOptionMainWindowRecord, 0), 0);
    TbxSetProcessInterval(12);
    EXPECT_EQ(TbxGetProcessInterval(), 12);
    // Clears the beep count and option 31, which was left at 5.
    TbxResetEnvironment();
    EXPECT_EQ(TbxSysBeepCount(), 0);
    EXPECT_EQ(TbxSetOption(0, 31, 0), 0);
}

TEST(ToolboxEnvironment, OneActiveScreenDevice) {
    win32::ResetInput();
    GDHandle device = TbxGetDeviceList();
    ASSERT_NE(device, 0u);
    EXPECT_EQ(TbxGetMainDevice(), device);
    EXPECT_EQ(TbxGetNextDevice(device), 0u);
    EXPECT_TRUE(TbxTestDeviceAttribute(device, screenActive));
    EXPECT_TRUE(TbxTestDeviceAttribute(device, mainScreen));
    // Copied out of the device, so the checks below do not depend on its handle.
    const Rect bounds = TbxDerefAs<GDevice>(device)->gdRect;
    EXPECT_EQ(bounds.right, 1024);
    EXPECT_EQ(bounds.bottom, 768);
    EXPECT_TRUE(TbxPtInRect(Point{0, 0}, &bounds));
    // A Point is v, then h. Bottom and right are exclusive, so (767, 1023) is the last pixel
    // inside.
    EXPECT_TRUE(TbxPtInRect(Point{767, 1023}, &bounds));
    EXPECT_FALSE(TbxPtInRect(Point{768, 5}, &bounds));
    EXPECT_FALSE(TbxPtInRect(Point{5, -1}, &bounds));
    TbxResetDevices();
}

TEST(ToolboxEnvironment, FontNumbersAndNames) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the a
    // of arial is one.
    const uint8_t arial[] = "\x05"
                            "arial";
    const uint8_t unknown[] = "\x07"
                              "Unknown";
    int16_t number = -1;
    TbxGetFNum(arial, &number);
    EXPECT_EQ(number, 1);
    // number still holds 1 here, so the 0 shows that an unknown name is written as 0, not skipped.
    TbxGetFNum(unknown, &number);
    EXPECT_EQ(number, 0);
    uint8_t name[256];
    TbxGetFontName(2, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Times New Roman");
    TbxGetFontName(77, name);
    EXPECT_EQ(name[0], 0);
}

} // namespace
