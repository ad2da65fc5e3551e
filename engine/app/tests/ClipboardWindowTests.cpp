// The clipboard window: one window, the picture before the text, at most
// 32,700 bytes of text, and the redraw when the clipboard changes.
#include "engine/app/ClipboardWindow.h"
#include "engine/app/WindowKinds.h"
#include "engine/lang/ProcessWindows.h"
#include "engine/util/UtilState.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Regions.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

class ClipboardWindowTest : public ::testing::Test {
protected:
    int16_t engineFile = -1;
    void SetUp() override {
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ResetWindowKinds();
        InitWindowKinds();
        CreateWindowRegistry(10);
        TbxResetScrap();
    }
    void TearDown() override {
        if (ClipboardWindow) UnregisterWindow(ClipboardWindow);
        CloseClipboardWindow();
        DisposeWindowRegistry();
        ResetWindowKinds();
        TbxResetScrap();
        if (engineFile > 0) TbxCloseResFile(engineFile);
    }
    static void Draw() {
        InvalidateAll();
        DrawClipboardWindow();
    }
    static void InvalidateAll() {
        WindowPtr w = static_cast<WindowPtr>(ClipboardWindow);
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxSetPort(w);
        Rect all = w->portRect;
        TbxInvalRect(&all);
        TbxSetPort(saved);
    }
};

TEST_F(ClipboardWindowTest, OpeningTwiceBringsTheOneWindowForward) {
    ShowClipboardWindow();
    WindowPtr first = static_cast<WindowPtr>(ClipboardWindow);
    ASSERT_NE(first, nullptr);
    uint8_t title[256];
    TbxGetWTitle(first, title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Clipboard");
    EXPECT_EQ(first->portRect.right - first->portRect.left, 350);
    EXPECT_EQ(first->portRect.bottom - first->portRect.top, 200);
    EXPECT_TRUE(GetAttachedWindow(first, nullptr)) << "of the kind \"CLIP\"";
    Rect r{30, 30, 80, 80};
    WindowPtr other = TbxNewWindow(nullptr, &r, reinterpret_cast<const uint8_t*>("\1O"), true, 8, InFrontOfAll(),
                                   false, 0);
    EXPECT_EQ(TbxFrontWindow(), other);
    ShowClipboardWindow();
    EXPECT_EQ(ClipboardWindow, first);
    EXPECT_EQ(TbxFrontWindow(), first);
    TbxDisposeWindow(other);
}

// Dragged far up and left, the grow box stops at 250 by 100.
TEST_F(ClipboardWindowTest, TheGrowBoxStopsAt250By100) {
    const bool manual = ClockIsManual();
    if (!manual) ClockUseManual(1000);
    EventQueueReset();
    ShowClipboardWindow();
    WindowPtr w = static_cast<WindowPtr>(ClipboardWindow);
    Rect content = TbxWindowContentRect(w);
    const Point corner{int16_t(content.bottom - 5), int16_t(content.right - 5)};
    PointerStep steps[] = {{1, {int16_t(corner.v + 1), int16_t(corner.h + 1)}, true}, {1, {60, 60}, false}};
    EventQueueScriptPointer(steps, 2);
    ToolboxEvent event{};
    event.kind = kMouseDown;
    event.where = corner;
    GrowClipboardWindow(&event);
    EXPECT_EQ(w->portRect.right - w->portRect.left, 250);
    EXPECT_EQ(w->portRect.bottom - w->portRect.top, 100);
    EventQueueReset();
    if (!manual) ClockUseReal();
}

// A picture is shown rather than the text; a text shows at most 32,700 bytes.
TEST_F(ClipboardWindowTest, ThePictureComesFirstAndTextIsCut) {
    ShowClipboardWindow();
    std::string text(40000, 'x');
    for (size_t i = 0; i < text.size(); i += 50) text[i] = '\r';
    TbxPutScrap(int32_t(text.size()), MakeFourCharCode("TEXT"), text.data());
    Draw();
    EXPECT_FALSE(ClipboardPictureShown());
    EXPECT_EQ(ClipboardTextShown(), kClipboardTextLimit);
    TbxZeroScrap();
    TbxPutScrap(11, MakeFourCharCode("TEXT"), "Hello there");
    Draw();
    EXPECT_EQ(ClipboardTextShown(), 11);
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(static_cast<WindowPtr>(ClipboardWindow), dir + "/shell-clipboard.png"));
    Rect frame{0, 0, 20, 20};
    Handle picture = TbxOpenPicture(&frame);
    TbxPaintRect(&frame);
    TbxClosePicture();
    TbxPutScrap(TbxGetHandleSize(picture), MakeFourCharCode("PICT"), TbxDeref(picture));
    TbxDisposeHandle(picture);
    Draw();
    EXPECT_TRUE(ClipboardPictureShown());
    EXPECT_EQ(ClipboardTextShown(), 0);
}

// A change of the clipboard invalidates the open window once.
TEST_F(ClipboardWindowTest, AChangeOfTheClipboardRedrawsTheWindow) {
    ShowClipboardWindow();
    DrawClipboardWindow();
    int16_t noted = gUtil.ScrapChangeCount;
    TbxZeroScrap();
    UpdateClipboardWindowIfChanged();
    EXPECT_EQ(gUtil.ScrapChangeCount, TbxInfoScrap());
    EXPECT_NE(gUtil.ScrapChangeCount, noted);
    WindowPtr w = static_cast<WindowPtr>(ClipboardWindow);
    EXPECT_FALSE(TbxEmptyRgn(AsWindowRecord(w)->updateRgn)) << "invalidated";
}

} // namespace
