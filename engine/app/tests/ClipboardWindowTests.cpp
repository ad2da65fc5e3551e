// The clipboard window: one window, the picture before the text, at most
// 32,700 bytes of text, and the redraw when the clipboard changes.
#include "engine/services/ClipboardWindow.h"
#include "engine/services/ClipboardConversion.h"
#include "engine/services/WindowKinds.h"
#include "engine/core/ProcessWindows.h"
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
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Clipboard.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Metafiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

// Gives each test fresh window kinds, a fresh registry and a reset scrap. The window itself is
// reached through the global ClipboardWindow, so whatever a test opens has to be taken down here
// before the next one runs.
class ClipboardWindowTest : public ::testing::Test {
protected:
    // Stays -1 until the open in SetUp; TearDown closes only a number above zero.
    int16_t engineFile = -1;
    void SetUp() override {
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ResetWindowKinds();
        InitWindowKinds();
        CreateWindowRegistry(10);
        TbxResetScrap();
    }
    void TearDown() override {
        // The window leaves the registry while the global still points at it, then is closed, and
        // the registry itself goes only after both.
        if (ClipboardWindow) UnregisterWindow(ClipboardWindow);
        CloseClipboardWindow();
        DisposeWindowRegistry();
        ResetWindowKinds();
        TbxResetScrap();
        if (engineFile > 0) TbxCloseResFile(engineFile);
    }
    // Draws at once, without waiting for an update event, so that the shown-text and shown-picture
    // queries answer for the scrap as it is now. The window must already be open, since its
    // pointer is used unchecked.
    static void Draw() {
        InvalidateAll();
        DrawClipboardWindow();
    }
    static void InvalidateAll() {
        WindowPtr w = static_cast<WindowPtr>(ClipboardWindow);
        // TbxInvalRect works on the current port and in its local coordinates, so the window's
        // port is set for the call and the former one put back.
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
    // The title is a length-prefixed string: byte 0 holds the count, here 9, and the characters
    // start at byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Clipboard");
    EXPECT_EQ(first->portRect.right - first->portRect.left, 350);
    EXPECT_EQ(first->portRect.bottom - first->portRect.top, 200);
    EXPECT_TRUE(GetAttachedWindow(first, nullptr)) << "of the kind \"CLIP\"";
    // A second window is put in front, so that the next ShowClipboardWindow has something to come
    // forward past. The test disposes of it itself, as TearDown handles only the clipboard window.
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
    // The earlier clock mode is noted so that a clock that was already manual stays manual
    // afterwards.
    const bool manual = ClockIsManual();
    if (!manual) ClockUseManual(1000);
    EventQueueReset();
    ShowClipboardWindow();
    WindowPtr w = static_cast<WindowPtr>(ClipboardWindow);
    Rect content = TbxWindowContentRect(w);
    // Point takes the vertical value first. Five pixels in from the bottom right corner lies
    // inside the grow box.
    const Point corner{int16_t(content.bottom - 5), int16_t(content.right - 5)};
    PointerStep steps[] = {{1, {int16_t(corner.v + 1), int16_t(corner.h + 1)}, true}, {1, {60, 60}, false}};
    // The pointer's path is queued before the grow call, which follows it while it runs. Its end
    // at 60, 60 asks for less than the least size on both axes, so both limits are tested.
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
    // 40,000 bytes is well past the limit, and a carriage return at every 50th byte, from byte 0,
    // breaks the text into short lines.
    std::string text(40000, 'x');
    for (size_t i = 0; i < text.size(); i += 50) text[i] = '\r';
    TbxPutScrap(int32_t(text.size()), MakeFourCharCode("TEXT"), text.data());
    Draw();
    EXPECT_FALSE(ClipboardPictureShown());
    EXPECT_EQ(ClipboardTextShown(), kClipboardTextLimit);
    // Putting data adds to what the scrap holds, so the long text is cleared before the short one
    // goes in.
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
    // The scrap is not emptied here: "Hello there" is still in it beside the picture, so a text
    // count of 0 shows that the picture was preferred, not that the text was absent.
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
    // The count is read before the scrap is emptied. Emptying alone counts as a change: the update
    // call must store the new count and leave the window with a region to redraw.
    int16_t noted = gUtil.ScrapChangeCount;
    TbxZeroScrap();
    UpdateClipboardWindowIfChanged();
    EXPECT_EQ(gUtil.ScrapChangeCount, TbxInfoScrap());
    EXPECT_NE(gUtil.ScrapChangeCount, noted);
    WindowPtr w = static_cast<WindowPtr>(ClipboardWindow);
    EXPECT_FALSE(TbxEmptyRgn(AsWindowRecord(w)->updateRgn)) << "invalidated";
}

// An enhanced metafile another program put on the system clipboard shows
// as a picture: the scrap reads it through the shell's conversion.
TEST_F(ClipboardWindowTest, AMetafileOnTheSystemClipboardShowsAsAPicture) {
    TbxResetStartup();
    PortInitRecord record{};
    record.size = sizeof record;
    // The conversion reaches the library through this record, so it is handed over before the
    // metafile is put on the clipboard and read.
    record.clipboardCallback = reinterpret_cast<void*>(&RegisterPictClipboardFormat);
    TbxOpenPortResources(&record);
    // The frame is in hundredths of a millimetre: 5080 is 50.8 mm or 2 inches, which makes 192
    // pixels at 96 to the inch, and 2540 makes 96.
    const win32::RECT frame{0, 0, 5080, 2540}; // 192 × 96 pixels
    win32::HDC dc = win32::CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
    win32::Rectangle(dc, 0, 0, 191, 95);
    win32::HBRUSH red = win32::CreateSolidBrush(win32::RGB(200, 30, 30));
    win32::HGDIOBJ previous = win32::SelectObject(dc, red);
    win32::Ellipse(dc, 10, 10, 180, 90);
    // A brush must not be deleted while it is selected, so the former one goes back first.
    win32::SelectObject(dc, previous);
    win32::DeleteObject(red);
    win32::HENHMETAFILE metafile = win32::CloseEnhMetaFile(dc);
    win32::OpenClipboard(nullptr);
    win32::EmptyClipboard();
    // From here the clipboard owns the metafile, so the test doesn't delete it.
    win32::SetClipboardData(win32::CF_ENHMETAFILE, metafile);
    win32::CloseClipboard();
    TbxScrapClipboardChanged();

    ShowClipboardWindow();
    Draw();
    EXPECT_TRUE(ClipboardPictureShown());
    Surface* surface = TbxPortSurface(static_cast<WindowPtr>(ClipboardWindow));
    ASSERT_NE(surface, nullptr);
    bool found = false;
    for (int32_t y = 0; y < surface->height && !found; ++y)
        for (int32_t x = 0; x < surface->width && !found; ++x) found = surface->At(x, y) == 0xC81E1E;
    EXPECT_TRUE(found) << "the metafile's ellipse is drawn";
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(static_cast<WindowPtr>(ClipboardWindow), dir + "/shell-clipboard-metafile.png"));
    // TearDown resets the scrap but not the system clipboard, the conversion or the start-up
    // state, so these are reset here.
    win32::ResetClipboard();
    ResetClipboardConversion();
    TbxResetStartup();
}

} // namespace
