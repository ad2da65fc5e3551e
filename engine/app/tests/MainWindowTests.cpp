// Where the main window goes for the user once the database is open.
#include "engine/services/EngineSettings.h"
#include "engine/services/ToolBar.h"
#include "engine/services/FrameWindow.h"
#include "engine/services/MainWindow.h"
#include "engine/db/Structure.h"
#include "engine/db/Users.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace {

class MainWindowPlacement : public ::testing::Test {
protected:
    Handle header = 0;
    std::filesystem::path folder;
    void SetUp() override {
        // The program's frame, 600 by 400 at (10, 20): the main window's
        // area is its client area.
        folder = std::filesystem::temp_directory_path() / ("qz_mainwindow_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        setenv("QZ_CONFIG_DIR", folder.c_str(), 1);
        ResetFrameWindow();
        win32::WriteProfileStringA("QZ", "MDI", "10 20 610 420");
        ReadDebugProfile();
        ASSERT_TRUE(RegisterWindowClasses(nullptr, 4096));
        ASSERT_TRUE(CreateFrameWindow("\xA0", 5));
        TakeMainWindowBounds();
        CreateMainWindow();
        header = TbxNewHandleClear(78);
        gStructure.properties = header;
    }
    void TearDown() override {
        SetKind(0);
        SetCustomRect(Rect{0, 0, 0, 0});
        gStructure.properties = 0;
        TbxDisposeHandle(header);
        DisposeMainWindow();
        UseTestPasswordSystem(false);
        SetToolBarWindow(nullptr);
        ResetFrameWindow();
        unsetenv("QZ_CONFIG_DIR");
        std::filesystem::remove_all(folder);
    }
    void SetKind(int16_t kind) { std::memcpy(CustomSettings() + kPlacementKindOffset, &kind, 2); }
    // The customised rectangle that kinds 2 and 3 place by.
    void SetCustomRect(Rect r) { std::memcpy(CustomSettings() + kCustomRectOffset, &r, sizeof r); }
    static constexpr int kCustomRectOffset = 28;
    // A placement kind that leaves the rectangle as it is.
    static constexpr int16_t kKeepKind = 7;
    void Store(Rect r) { std::memcpy(TbxDeref(header) + kHeaderMainWindowRectOffset, &r, sizeof r); }
    Rect Placed() { return TbxWindowContentRect(MainWindow()); }
};

TEST_F(MainWindowPlacement, TheMainWindowsAreaIsTheFramesClientArea) {
    // The frame's client area, 20 deeper for the menu bar the frame holds.
    EXPECT_EQ(gMainWindow.bounds.top, 0);
    EXPECT_EQ(gMainWindow.bounds.left, 0);
    EXPECT_EQ(gMainWindow.bounds.bottom, 420);
    EXPECT_EQ(gMainWindow.bounds.right, 600);
    EXPECT_EQ(gMainWindow.boundsCopy.bottom, 420);
    // Under the tool bar the area starts 30 lower.
    int toolBar = 0;
    SetToolBarWindow(&toolBar);
    TakeMainWindowBounds();
    EXPECT_EQ(gMainWindow.bounds.top, 30);
    EXPECT_EQ(gMainWindow.bounds.bottom, 420);
}

TEST_F(MainWindowPlacement, AStoredPlaceOffEveryScreenComesBackAtTheLeftUnderTheMenuBar) {
    ASSERT_NE(MainWindow(), nullptr);
    EXPECT_LE(Placed().top, -5000) << "parked until the database is open";
    SetKind(kKeepKind);
    Store(Rect{-800, -900, -600, -600});
    RestoreMainWindowForUser();
    Rect r = Placed();
    // Without the tool bar the corner is (20, 50); the size stays.
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 200);
    EXPECT_TRUE(TbxIsWindowVisible(MainWindow()));

    // With the tool bar open the corner goes below it, to (20, 80).
    int toolBar = 0;
    SetToolBarWindow(&toolBar);
    TakeMainWindowBounds();
    Store(Rect{-800, -900, -600, -600});
    RestoreMainWindowForUser();
    r = Placed();
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 80);
    EXPECT_EQ(r.bottom - r.top, 200);
}

TEST_F(MainWindowPlacement, APlaceOnTheScreenIsKeptAndKindZeroFillsTheFrame) {
    SetKind(kKeepKind);
    Store(Rect{100, 120, 300, 420});
    RestoreMainWindowForUser();
    EXPECT_EQ(Placed().left, 120);
    EXPECT_EQ(Placed().top, 100);
    // Kind 2 places by the customised rectangle, whatever was stored.
    SetKind(2);
    SetCustomRect(Rect{60, 70, 260, 370});
    RestoreMainWindowForUser();
    EXPECT_EQ(Placed().left, 70);
    EXPECT_EQ(Placed().top, 60);
    SetKind(0);
    RestoreMainWindowForUser();
    Rect r = Placed();
    EXPECT_EQ(r.top, gMainWindow.bounds.top + 26) << "under the border, the title bar and 2";
    EXPECT_EQ(r.left, gMainWindow.bounds.left + 3);
}

TEST_F(MainWindowPlacement, TheUsersPlaceIsKeptInTheUsersRecord) {
    SetKind(kKeepKind);
    Store(Rect{100, 120, 300, 420});
    RestoreMainWindowForUser();
    gStructure.properties = 0;
    UseTestPasswordSystem(true, 2);
    SaveMainWindowForUser();
    Rect kept{};
    GetUserMainWindowRect(2, &kept);
    EXPECT_EQ(kept.top, 100);
    EXPECT_EQ(kept.left, 120);
}

TEST_F(MainWindowPlacement, AWindowOffTheScreenIsBroughtBackUnlessItsSizeIsFixed) {
    SetKind(kKeepKind);
    Store(Rect{100, 120, 300, 420});
    RestoreMainWindowForUser();
    TbxMoveWindow(MainWindow(), -3000, -3000, false);
    // A fixed place (kind 2's customised rectangle) is kept even off the screen.
    SetKind(2);
    SetCustomRect(Rect{-3000, -3000, -2800, -2700});
    RestoreWindowOnScreen();
    EXPECT_EQ(Placed().left, -3000) << "a fixed place stays where it was put";
    SetKind(0);
    RestoreWindowOnScreen();
    EXPECT_EQ(Placed().top, gMainWindow.bounds.top + 26);
    EXPECT_EQ(Placed().left, gMainWindow.bounds.left + 3);
}

} // namespace
