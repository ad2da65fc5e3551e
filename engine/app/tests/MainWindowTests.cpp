// Where the main window goes for the user once the database is open.
#include "engine/app/EngineSettings.h"
#include "engine/app/MainWindow.h"
#include "engine/db/Structure.h"
#include "engine/tools/admin/Placeholders.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class MainWindowPlacement : public ::testing::Test {
protected:
    Handle header = 0;
    void SetUp() override {
        TakeMainWindowBounds();
        CreateMainWindow();
        header = TbxNewHandleClear(78);
        gStructure.properties = header;
    }
    void TearDown() override {
        SetKind(0);
        gStructure.properties = 0;
        TbxDisposeHandle(header);
        DisposeMainWindow();
        CurrentUserNumber = 0;
    }
    void SetKind(int16_t kind) { std::memcpy(CustomSettings() + kPlacementKindOffset, &kind, 2); }
    void Store(Rect r) { std::memcpy(TbxDeref(header) + kHeaderMainWindowRectOffset, &r, sizeof r); }
    Rect Placed() { return TbxWindowContentRect(MainWindow()); }
};

TEST_F(MainWindowPlacement, AStoredPlaceOffEveryScreenComesBackAtTheLeftUnderTheMenuBar) {
    ASSERT_NE(MainWindow(), nullptr);
    EXPECT_LE(Placed().top, -5000) << "parked until the database is open";
    SetKind(2);
    Store(Rect{-800, -900, -600, -600});
    RestoreMainWindowForUser();
    Rect r = Placed();
    // Without the tool bar the corner is (20, 50); the size stays.
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 200);
    EXPECT_TRUE(TbxIsWindowVisible(MainWindow()));
}

TEST_F(MainWindowPlacement, APlaceOnTheScreenIsKeptAndKindZeroFillsTheFrame) {
    SetKind(2);
    Store(Rect{100, 120, 300, 420});
    RestoreMainWindowForUser();
    EXPECT_EQ(Placed().left, 120);
    EXPECT_EQ(Placed().top, 100);
    SetKind(0);
    RestoreMainWindowForUser();
    Rect r = Placed();
    EXPECT_EQ(r.top, gMainWindow.bounds.top + 20) << "under the title bar";
    EXPECT_EQ(r.left, gMainWindow.bounds.left + 1);
}

TEST_F(MainWindowPlacement, TheUsersPlaceIsKeptInTheUsersRecord) {
    SetKind(2);
    Store(Rect{100, 120, 300, 420});
    RestoreMainWindowForUser();
    gStructure.properties = 0;
    CurrentUserNumber = 2;
    SaveMainWindowForUser();
    Rect kept{};
    GetUserMainWindowRect(2, &kept);
    EXPECT_EQ(kept.top, 100);
    EXPECT_EQ(kept.left, 120);
}

TEST_F(MainWindowPlacement, AWindowOffTheScreenIsBroughtBackUnlessItsSizeIsFixed) {
    SetKind(2);
    Store(Rect{100, 120, 300, 420});
    RestoreMainWindowForUser();
    TbxMoveWindow(MainWindow(), -3000, -3000, false);
    RestoreWindowOnScreen();
    EXPECT_EQ(Placed().left, -3000) << "a fixed place stays where it was put";
    SetKind(0);
    RestoreWindowOnScreen();
    EXPECT_EQ(Placed().top, gMainWindow.bounds.top + 20);
    EXPECT_EQ(Placed().left, gMainWindow.bounds.left + 1);
}

} // namespace
