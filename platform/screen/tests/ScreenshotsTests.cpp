// The pictures of a run's windows (QZ_SCREENSHOT_DIR): a document window is
// saved when first fully drawn, again once it is asked to be, and at quit,
// each picture once; other windows are not; names are numbered and made
// safe for files.
#include "platform/screen/Screenshots.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        EventQueueReset();
        ClockUseManual(100);
        TbxResetTrapTable();
        TbxResetWindows();
        // A folder of its own per test: ctest runs these side by side, and
        // each starts from an empty folder.
        folder = fs::path(QZ_SCREENSHOT_DIR) /
                 (std::string("run_pictures_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        setenv("QZ_SCREENSHOT_DIR", folder.c_str(), 1);
        ResetScreenshots();
    }
    void TearDown() override {
        TbxResetWindows();
        unsetenv("QZ_SCREENSHOT_DIR");
        ResetScreenshots();
        TbxResetTrapTable();
        EventQueueReset();
        ClockUseReal();
    }
    static WindowPtr Open(const char* title, int16_t procID, Rect r = {60, 20, 160, 220}) {
        uint8_t pascal[64] = {uint8_t(std::strlen(title))};
        std::memcpy(pascal + 1, title, pascal[0]);
        return TbxNewWindow(nullptr, &r, pascal, true, procID, InFrontOfAll(), true, 0);
    }
    // An update that paints the top-left square black, 10 by 10 pixels or
    // the size given.
    static void Draw(WindowPtr window, int16_t side = 10) {
        TbxSetPort(window);
        TbxBeginUpdate(window);
        Rect square{0, 0, side, side};
        TbxPaintRect(&square);
        TbxEndUpdate(window);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const std::string& path : ScreenshotFiles()) names.push_back(fs::path(path).filename().string());
        return names;
    }
    fs::path folder;
};

TEST_F(Screenshots, DocumentWindowsAreSavedWhenFirstDrawnWhenAskedAgainAndAtQuit) {
    WindowPtr list = Open("Orders: 5/7", 8);
    WindowPtr dialog = Open("Question", 1, {200, 20, 260, 220});
    WindowPtr untitled = Open("", 0, {300, 20, 340, 220});
    for (WindowPtr w : {list, dialog, untitled}) Draw(w);
    EXPECT_TRUE(ScreenshotTaken(list));
    EXPECT_FALSE(ScreenshotTaken(dialog));
    EXPECT_FALSE(ScreenshotTaken(untitled));
    Draw(list);
    EXPECT_EQ(Names(), std::vector<std::string>{"01-Orders_5_7.png"}) << "drawn again: no second picture";

    Surface picture;
    ASSERT_TRUE(LoadSurfacePng((folder / "01-Orders_5_7.png").string(), picture));
    EXPECT_EQ(picture.width, 200);
    EXPECT_EQ(picture.height, 100);
    EXPECT_EQ(picture.At(5, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(50, 50) & 0xFFFFFF, 0xFFFFFFu);

    // Something new shows in it: its next full drawing is saved, but not
    // while part of it is still to be drawn.
    ScreenshotWindowAgain(list);
    EXPECT_FALSE(ScreenshotTaken(list));
    TbxSetPort(list);
    Rect half{0, 0, 50, 200};
    TbxInvalRect(&half);
    ScreenshotWindowDrawn(list);
    EXPECT_FALSE(ScreenshotTaken(list));
    Draw(list, 20);
    EXPECT_EQ(Names(), (std::vector<std::string>{"01-Orders_5_7.png", "02-Orders_5_7.png"}));
    // Asked again, it shows what it showed: that picture is saved already,
    // and so is the one the quit would save.
    ScreenshotWindowAgain(list);
    Draw(list, 20);
    EXPECT_TRUE(ScreenshotTaken(list));
    ScreenshotWindowsAtQuit();
    EXPECT_EQ(Names(), (std::vector<std::string>{"01-Orders_5_7.png", "02-Orders_5_7.png"}));
    // Changed since it was saved: the quit saves it once more.
    TbxSetPort(list);
    Rect corner{90, 190, 100, 200};
    TbxPaintRect(&corner);
    ScreenshotWindowsAtQuit();
    ScreenshotWindowsAtQuit();
    EXPECT_EQ(Names(), (std::vector<std::string>{"01-Orders_5_7.png", "02-Orders_5_7.png", "03-Orders_5_7.png"}));

    // Without the folder nothing is written, but drawing is still noted.
    unsetenv("QZ_SCREENSHOT_DIR");
    ResetScreenshots();
    ScreenshotWindowAgain(list);
    Draw(list);
    EXPECT_TRUE(ScreenshotTaken(list));
    EXPECT_TRUE(ScreenshotFiles().empty());
    EXPECT_FALSE(ScreenshotsRequested());
}

TEST_F(Screenshots, AWindowShowingNothingIsDrawnButNotSaved) {
    WindowPtr blank = Open("Printing: Customers", 8);
    WindowPtr list = Open("Orders", 8, {200, 20, 260, 220});
    TbxSetPort(blank);
    TbxBeginUpdate(blank);
    TbxEndUpdate(blank);
    Draw(list);
    EXPECT_TRUE(ScreenshotTaken(blank)) << "it counts as drawn, so a run waiting for it goes on";
    ScreenshotWindowsAtQuit();
    EXPECT_EQ(Names(), std::vector<std::string>{"01-Orders.png"});
}

TEST_F(Screenshots, AnExcludedWindowIsSavedNeitherWhenDrawnNorAtQuit) {
    WindowPtr progress = Open("Sorting", 8);
    WindowPtr list = Open("Orders", 8, {200, 20, 260, 220});
    ExcludeFromScreenshots(progress);
    for (WindowPtr w : {progress, list}) Draw(w);
    EXPECT_FALSE(ScreenshotTaken(progress));
    ScreenshotWindowsAtQuit();
    EXPECT_EQ(Names(), std::vector<std::string>{"01-Orders.png"});
}

} // namespace
